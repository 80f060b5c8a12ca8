// The start-up refusal: configurations that the processing cannot run with are named to
// the operator before any window is shown, and the program ends.
#pragma once
#include <string>
#include <vector>

// One Spanish sentence per problem of the loaded and derived record, naming the
// parameter, its value and what is accepted; empty when the station can start.
std::vector<std::string> ListConfigurationProblems();

// Shows one message box (caption "Error ORVEX.EXE") per problem and returns how many
// there were; the shell exits with status 1 when it is not 0.
int ReportConfigurationProblems();
