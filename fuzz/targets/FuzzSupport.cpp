/*
 * Gives the fuzz targets a way to report a broken rule, a cursor that hands out input bytes, and a
 * working folder with known program state. The reader's methods share one position that only moves
 * forward and stops at the end of the input, so the order of calls decides which bytes become
 * which field. The folder is made once per process, while the flags can be reset before any input.
 */
#include "fuzz/targets/FuzzSupport.h"

#include "VexLibs/PlatformConfig.h"
#include "VexLibs/TarnDebugOptions.h"
#include "VexLibs/VexGlobals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

FuzzFailureHandler gFailureHandler = nullptr;

}  // namespace

void FuzzCheckFailed(const char* file, int line, const char* condition)
{
    const std::string message = std::string(file) + ":" + std::to_string(line) + ": broken rule: " + condition;
    // A handler has to throw if the process is to go on: when it returns, the abort below still
    // runs.
    if (gFailureHandler != nullptr) {
        gFailureHandler(message);
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

void SetFuzzFailureHandler(FuzzFailureHandler handler)
{
    gFailureHandler = handler;
}

uint8_t FuzzInput::Byte()
{
    return pos_ < size_ ? data_[pos_++] : 0;
}

uint32_t FuzzInput::U32()
{
    uint32_t value = 0;
    // The bytes 01 02 00 00 give 513; an input that ends early leaves the high bytes zero.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
}

std::string FuzzInput::Line()
{
    const size_t begin = pos_;
    while (pos_ < size_ && data_[pos_] != '\n') ++pos_;
    std::string line(reinterpret_cast<const char*>(data_) + begin, pos_ - begin);
    // Without an LF, pos_ must stay at size_, or Left() would wrap around to a huge count.
    if (pos_ < size_) ++pos_;
    return line;
}

std::string FuzzInput::Rest()
{
    std::string rest(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
    pos_ = size_;
    return rest;
}

void FuzzInput::Bytes(uint8_t* out, size_t n)
{
    if (n == 0) return;  // out may then be an empty vector's null data()
    const size_t taken = std::min(n, size_ - pos_);
    // With 3 bytes left and n = 8, 3 are copied and 5 zeroed.
    if (taken > 0) std::memcpy(out, data_ + pos_, taken);
    std::memset(out + taken, 0, n - taken);
    pos_ += taken;
}

const std::string& FuzzProgramFolder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnfuzz.XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        const std::string path = made;
        for (const char* sub : {"Config", "Setup", "ErrorLogs"}) std::filesystem::create_directories(path + "/" + sub);
        StartDirectory = path;
        if (::chdir(path.c_str()) != 0) std::perror("chdir");
        // A silent speaker: the beep patterns would otherwise sleep for their length.
        PlatformConfig quiet;
        quiet.Beep = false;
        SetPlatformConfig(quiet);
        // Static because atexit takes a function without captures, and built before the
        // registration so that it is destroyed only after the handler has run.
        static const std::string removeAtExit = path;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return path;
    }();
    return folder;
}

void WriteFuzzFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ResetFuzzProgramState()
{
    SimulationMode = false;
    gComVia232 = false;
    ProgramClosing = false;
    SetupInProgress = false;
    DebugOptions = DebugOptionsSet{};
}
