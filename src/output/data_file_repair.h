// Repair of the data file a kill or a power cut left in the middle of a record.
#pragma once

// Cuts each data file of the newest day directory that the station wrote and that ends
// in part of a record back to its last complete record, telling standard error and the
// message log which file and how many bytes. Files the station did not write are left
// alone. Returns the number of files cut back.
int RepairTornDataFiles();
