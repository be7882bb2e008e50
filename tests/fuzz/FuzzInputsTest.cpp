// Every committed fuzz input through its target's entry point, in the normal build: the starting
// corpus of each target (fuzz/corpus/<target>/) and every input a fuzzing run found failing
// (tests/fuzz-regressions/<target>/, kept after the fault was fixed). A broken rule of a target
// fails the test with the input's file name instead of aborting.
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RuleBroken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.is_regular_file()) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RunAll(const FuzzTarget& target, const std::vector<fs::path>& files)
{
    for (const fs::path& file : files) {
        const std::vector<uint8_t> bytes = ReadBytes(file);
        try {
            target.entry(bytes.data(), bytes.size());
        } catch (const RuleBroken& broken) {
            ADD_FAILURE() << file.string() << ": " << broken.what();
        }
    }
}

class FuzzInputs : public ::testing::TestWithParam<FuzzTarget> {
protected:
    void SetUp() override
    {
        SetFuzzFailureHandler([](const std::string& message) { throw RuleBroken(message); });
    }
    void TearDown() override { SetFuzzFailureHandler(nullptr); }

    static fs::path Folder(const char* under) { return fs::path(TARN_TEST_DATA_DIR) / under / GetParam().name; }
};

TEST_P(FuzzInputs, CorpusKeepsTheRules)
{
    const std::vector<fs::path> corpus = FilesIn(Folder("../../fuzz/corpus"));
    EXPECT_FALSE(corpus.empty()) << "no starting inputs for " << GetParam().name;
    RunAll(GetParam(), corpus);
}

TEST_P(FuzzInputs, FoundFaultsStayFixed)
{
    RunAll(GetParam(), FilesIn(Folder("../fuzz-regressions")));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(AllFuzzTargets()),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace

void PrintTo(const FuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}
