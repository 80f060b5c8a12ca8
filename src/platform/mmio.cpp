// RIFF chunk I/O over a POSIX file descriptor. All sizes and identifiers in the file are
// little-endian; positions are kept in 64 bits so a hostile size cannot wrap a seek.
#include "platform/mmio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/paths.h"

struct PlatformMmioFile {
    int Fd;
};

namespace {

void PutLe32(unsigned char* out, DWORD value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

DWORD GetLe32(const unsigned char* in) {
    return static_cast<DWORD>(in[0]) | (static_cast<DWORD>(in[1]) << 8) |
           (static_cast<DWORD>(in[2]) << 16) | (static_cast<DWORD>(in[3]) << 24);
}

bool ReadAll(int fd, void* buffer, size_t bytes, size_t* got) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::read(fd, out + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *got = done;
            return false;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    *got = done;
    return true;
}

bool WriteAll(int fd, const void* buffer, size_t bytes) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::write(fd, in + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int64_t Position(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

bool SeekTo(int fd, int64_t offset) {
    return offset >= 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

bool HasFormType(FOURCC id) { return id == FOURCC_RIFF || id == FOURCC_LIST; }

// Reads the chunk header at the current position into *chunk; the file is left at the
// chunk's data (after the form type of a RIFF or LIST chunk).
bool ReadChunkHeader(int fd, MMCKINFO* chunk) {
    int64_t start = Position(fd);
    unsigned char header[8];
    size_t got = 0;
    if (start < 0 || !ReadAll(fd, header, 8, &got) || got != 8) return false;
    chunk->ckid = GetLe32(header);
    chunk->cksize = GetLe32(header + 4);
    chunk->dwDataOffset = static_cast<DWORD>(start + 8);
    chunk->dwFlags = 0;
    chunk->fccType = 0;
    if (HasFormType(chunk->ckid)) {
        unsigned char type[4];
        if (!ReadAll(fd, type, 4, &got) || got != 4) return false;
        chunk->fccType = GetLe32(type);
    }
    return true;
}

int64_t ChunkEnd(const MMCKINFO& chunk) {
    return static_cast<int64_t>(chunk.dwDataOffset) + chunk.cksize + (chunk.cksize & 1);
}

}  // namespace

HMMIO mmioOpen(LPCSTR fileName, MMIOINFO*, DWORD flags) {
    if (fileName == nullptr || fileName[0] == '\0') return nullptr;
    int mode = O_RDONLY;
    if (flags & MMIO_READWRITE) mode = O_RDWR;
    else if (flags & MMIO_WRITE) mode = O_WRONLY;
    if (flags & MMIO_CREATE) mode |= O_CREAT | O_TRUNC;
    std::string path = ResolvePath(fileName);
    int fd = ::open(path.c_str(), mode | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return new PlatformMmioFile{fd};
}

UINT mmioClose(HMMIO file, UINT) {
    if (file == nullptr) return MMIOERR_INVALIDPARAM;
    int result = ::close(file->Fd);
    delete file;
    return result == 0 ? 0 : MMIOERR_CANNOTWRITE;
}

LONG mmioRead(HMMIO file, char* buffer, LONG bytes) {
    if (file == nullptr || buffer == nullptr || bytes < 0) return -1;
    size_t got = 0;
    if (!ReadAll(file->Fd, buffer, static_cast<size_t>(bytes), &got) && got == 0) return -1;
    return static_cast<LONG>(got);
}

LONG mmioWrite(HMMIO file, const char* buffer, LONG bytes) {
    if (file == nullptr || buffer == nullptr || bytes < 0) return -1;
    return WriteAll(file->Fd, buffer, static_cast<size_t>(bytes)) ? bytes : -1;
}

LONG mmioSeek(HMMIO file, LONG offset, int origin) {
    if (file == nullptr) return -1;
    off_t at = ::lseek(file->Fd, offset, origin);
    return at < 0 || at > 0x7fffffff ? -1 : static_cast<LONG>(at);
}

UINT mmioFlush(HMMIO file, UINT) {
    // Nothing is held back in user space, so there is nothing to write out.
    return file == nullptr ? MMIOERR_INVALIDPARAM : 0;
}

UINT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, UINT flags) {
    if (file == nullptr || chunk == nullptr) return MMIOERR_INVALIDPARAM;
    if (flags & MMIO_CREATERIFF) chunk->ckid = FOURCC_RIFF;
    else if (flags & MMIO_CREATELIST) chunk->ckid = FOURCC_LIST;
    int64_t start = Position(file->Fd);
    if (start < 0) return MMIOERR_CANNOTSEEK;
    unsigned char header[12];
    PutLe32(header, chunk->ckid);
    PutLe32(header + 4, chunk->cksize);
    size_t length = 8;
    if (HasFormType(chunk->ckid)) {
        PutLe32(header + 8, chunk->fccType);
        length = 12;
    }
    if (!WriteAll(file->Fd, header, length)) return MMIOERR_CANNOTWRITE;
    chunk->dwDataOffset = static_cast<DWORD>(start + 8);
    chunk->dwFlags = MMIO_DIRTY;
    return 0;
}

UINT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
    if (file == nullptr || chunk == nullptr) return MMIOERR_INVALIDPARAM;
    const int64_t parentEnd =
        parent != nullptr ? static_cast<int64_t>(parent->dwDataOffset) + parent->cksize : INT64_MAX;
    const FOURCC wantedId = (flags & MMIO_FINDRIFF)   ? FOURCC_RIFF
                            : (flags & MMIO_FINDLIST) ? FOURCC_LIST
                                                      : chunk->ckid;
    const FOURCC wantedType = chunk->fccType;
    const bool searching = (flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
    for (;;) {
        int64_t start = Position(file->Fd);
        if (start < 0 || start + 8 > parentEnd) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        if (!ReadChunkHeader(file->Fd, &found)) return MMIOERR_CHUNKNOTFOUND;
        bool match = !searching || (found.ckid == wantedId &&
                                    ((flags & MMIO_FINDCHUNK) || found.fccType == wantedType));
        if (match) {
            *chunk = found;
            return 0;
        }
        if (!SeekTo(file->Fd, ChunkEnd(found))) return MMIOERR_CHUNKNOTFOUND;
    }
}

UINT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT) {
    if (file == nullptr || chunk == nullptr) return MMIOERR_INVALIDPARAM;
    if (chunk->dwFlags & MMIO_DIRTY) {
        int64_t end = Position(file->Fd);
        if (end < 0 || end < chunk->dwDataOffset) return MMIOERR_CANNOTSEEK;
        DWORD size = static_cast<DWORD>(end - chunk->dwDataOffset);
        if (size != chunk->cksize) {
            unsigned char field[4];
            PutLe32(field, size);
            if (!SeekTo(file->Fd, static_cast<int64_t>(chunk->dwDataOffset) - 4)) return MMIOERR_CANNOTSEEK;
            if (!WriteAll(file->Fd, field, 4)) return MMIOERR_CANNOTWRITE;
            chunk->cksize = size;
        }
        if (!SeekTo(file->Fd, end)) return MMIOERR_CANNOTSEEK;
        if (size & 1) {
            const unsigned char pad = 0;
            if (!WriteAll(file->Fd, &pad, 1)) return MMIOERR_CANNOTWRITE;
        }
        chunk->dwFlags &= ~MMIO_DIRTY;
        return 0;
    }
    return SeekTo(file->Fd, ChunkEnd(*chunk)) ? 0 : MMIOERR_CANNOTSEEK;
}
