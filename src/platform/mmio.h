// Multimedia file I/O: RIFF chunks over plain files. A chunk record (MMCKINFO) says
// where a chunk's data starts and how long it is; descending reads a chunk header,
// ascending leaves the chunk, writing its true size back when it was created here.
#pragma once
#include "types.h"

using FOURCC = DWORD;
struct PlatformMmioFile;
using HMMIO = PlatformMmioFile*;
struct MMIOINFO;  // extended open information; the station always passes null

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<BYTE>(a)) | (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// mmioOpen flags.
constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
// Chunk flags.
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;
constexpr UINT MMIO_CREATERIFF = 0x0020;
constexpr UINT MMIO_CREATELIST = 0x0040;
constexpr DWORD MMIO_DIRTY = 0x10000000;  // in MMCKINFO::dwFlags: size not yet written

// Results of the chunk and flush calls (0 is success).
constexpr UINT MMIOERR_CANNOTOPEN = 259;
constexpr UINT MMIOERR_CANNOTREAD = 261;
constexpr UINT MMIOERR_CANNOTWRITE = 262;
constexpr UINT MMIOERR_CANNOTSEEK = 263;
constexpr UINT MMIOERR_CHUNKNOTFOUND = 265;
constexpr UINT MMIOERR_INVALIDPARAM = 267;

struct MMCKINFO {
    FOURCC ckid;          // chunk identifier
    DWORD cksize;         // size of the chunk's data (for RIFF and LIST: form type included)
    FOURCC fccType;       // form or list type of a RIFF or LIST chunk
    DWORD dwDataOffset;   // file offset of the chunk's data (just after the size field)
    DWORD dwFlags;        // MMIO_DIRTY while a created chunk's size is provisional
};

// Opens a station file name (resolved like every station path). MMIO_CREATE replaces an
// existing file. Null when the file cannot be opened. Files are unbuffered here (the
// system caches them): MMIO_ALLOCBUF is accepted and changes nothing.
HMMIO mmioOpen(LPCSTR fileName, MMIOINFO* info, DWORD flags);
UINT mmioClose(HMMIO file, UINT flags);
// Bytes read (0 at the end of the file), or -1 on an error.
LONG mmioRead(HMMIO file, char* buffer, LONG bytes);
// Bytes written, or -1 on an error.
LONG mmioWrite(HMMIO file, const char* buffer, LONG bytes);
// The new position, or -1; origin as for fseek (SEEK_SET, SEEK_CUR, SEEK_END).
LONG mmioSeek(HMMIO file, LONG offset, int origin);
UINT mmioFlush(HMMIO file, UINT flags);
// Writes a chunk header at the current position; the size written is chunk->cksize
// until mmioAscend corrects it.
UINT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, UINT flags);
// Reads the chunk header at the current position, or with a FIND flag searches forward
// (inside parent, when given) for the chunk named in chunk->ckid (and fccType).
UINT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
// Leaves the chunk: writes its true size when it was created and has changed, adds the
// pad byte after odd-sized data, and moves to the end of the chunk.
UINT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT flags);
