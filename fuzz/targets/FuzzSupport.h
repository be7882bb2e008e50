#pragma once
// What the fuzz targets share: the check that reports a broken rule, a reader that splits the
// input into fields, and the program folder the file-reading targets work in.
#include <cstddef>
#include <cstdint>
#include <string>

// Reports a broken rule: under libFuzzer the process aborts (a crash with the input saved); the
// regression test installs a handler that turns it into a test failure instead.
[[noreturn]] void FuzzCheckFailed(const char* file, int line, const char* condition);
using FuzzFailureHandler = void (*)(const std::string& message);
void SetFuzzFailureHandler(FuzzFailureHandler handler);

#define FUZZ_CHECK(condition)                                         \
    do {                                                              \
        if (!(condition)) FuzzCheckFailed(__FILE__, __LINE__, #condition); \
    } while (0)

// Takes fields from the front of the input; past its end every field reads as zero or empty.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte();
    bool Flag() { return (Byte() & 1) != 0; }
    uint32_t U32();  // little-endian
    // Bytes up to the next LF (the LF is taken, not returned), or the rest of the input.
    std::string Line();
    std::string Rest();
    // Exactly n bytes, zero-filled past the end of the input.
    void Bytes(uint8_t* out, size_t n);
    size_t Left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A program folder (Config/, Setup/, ErrorLogs/) in the temporary folder, made the process's
// StartDirectory and current directory on first use and removed at exit. No log is started.
const std::string& FuzzProgramFolder();
// Writes bytes as the whole content of a file.
void WriteFuzzFile(const std::string& path, const std::string& bytes);
// The program-wide flags as a fresh process has them (simulation, RS-232, closing, debug options).
void ResetFuzzProgramState();
