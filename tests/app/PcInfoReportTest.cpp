// The PC report against fixture files for /etc/os-release, /proc and the mount table (in
// tests/app/pcinfo), a sysfs tree made for the test and scripted disk-space answers: every label
// in its order, the drive types, the per-machine architecture, missing sources, and mounts that
// hang or refuse.
#include "Common/app/PcDiskReader.h"
#include "Common/app/PcInfoReader.h"
#include "Common/app/PcInfoReport.h"
#include "tests/support/LogFolderTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The path is not checked, so the name "missing", with no file behind it, serves as an absent
// source.
std::string Fixture(const std::string& name) { return std::string(TARN_TEST_DATA_DIR) + "/pcinfo/" + name; }

// The fields are the system name, release, version and machine, as uname gives them. The report
// splits the release "6.5.6-300..." into major 6, minor 5 and build 6, and joins release and
// version for its "Service Pack" line.
const KernelNames kFedoraKernel{"Linux", "6.5.6-300.fc39.x86_64",
                                "#1 SMP PREEMPT_DYNAMIC Fri Oct  6 19:57:21 UTC 2023", "x86_64"};

// Space answers by mount point: 1000 MB with 500 MB free unless listed; "/mnt/stuck" never
// answers in time and "/mnt/refuses" fails.
bool ScriptedSpace(const std::string& mountPoint, DiskSpace& space) {
    // Total and free bytes. The report's MB is 1024 * 1000 bytes, so 512000000000 shows as
    // 500000.000 and the disc's 4700000000 as 4589.844.
    static const std::map<std::string, DiskSpace> sizes = {
        {"/", {512000000000, 102400000000}},
        {"/home", {1024000000000, 921600000000}},
        {"/media/cdrom", {4700000000, 0}},
    };
    // The sleep must stay well above both diskWait (300 ms) and the 2.5 s the workstation test
    // allows, or a reader that waits for the answer would pass. space is left unset, as this
    // answer comes too late to be used.
    if (mountPoint == "/mnt/stuck") {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return true;
    }
    if (mountPoint == "/mnt/refuses") return false;
    const auto found = sizes.find(mountPoint);
    space = found != sizes.end() ? found->second : DiskSpace{1024000000, 512000000};
    return true;
}

// Points every source of the report at something fixed. A test replaces just the members it is
// about and calls Report again; the rest keep the workstation's values.
class PcInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tarn_sys_XXXXXX";
        sys_ = ::mkdtemp(pattern);
        // Disks with their removable flag; partitions inside them; /sys/dev/block links.
        Disk("sdb", "1", {{"8:17", "sdb1"}});
        // The links are named by major:minor device number, the same pair the mount table gives
        // for a mount, and that is how a mount is traced to its disk.
        Disk("nvme0n1", "0", {{"259:1", "nvme0n1p1"}, {"259:2", "nvme0n1p2"}, {"259:3", "nvme0n1p3"}});
        Disk("sr0", "1", {});
        // The disc is mounted whole, without a partition, so its link goes straight to the disk
        // folder and the removable flag lies in that folder itself, not one level up.
        fs::create_directory_symlink("../../devices/sr0", sys_ + "/dev/block/11:0");

        sources_.osRelease = Fixture("os-release-workstation");
        // The fallback is absent by default, so a test that gets a system name got it from the
        // first file.
        sources_.osReleaseFallback = Fixture("missing");
        sources_.memInfo = Fixture("meminfo");
        sources_.cpuInfo = Fixture("cpuinfo-x86");
        sources_.mountInfo = Fixture("mountinfo-workstation");
        sources_.fileSystems = Fixture("filesystems");
        sources_.sysDevBlock = sys_ + "/dev/block";
        sources_.kernel = [] { return kFedoraKernel; };
        // The mask, the processor count and the page size in bytes: 0xFFFF has 16 bits set, one
        // for each of the 16 processors, and 4096 is reported as 4 KBytes.
        sources_.counts = [] { return ProcessorCounts{0xFFFF, 16, 4096}; };
        sources_.diskSpace = ScriptedSpace;
        // Long enough for the scripted answers that return at once, and a tenth of the time
        // "/mnt/stuck" sleeps.
        sources_.diskWait = std::chrono::milliseconds(300);
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a failed clean-up cannot fail a test.
        std::error_code ignored;
        fs::remove_all(sys_, ignored);
    }
    // Builds the part of sysfs needed to tell removable disks from fixed ones. As in the real
    // tree, the flag belongs to the disk and not to its partitions: 8:17 leads to
    // devices/sdb/sdb1, and the "1" is found one folder up, in devices/sdb/removable.
    void Disk(const std::string& disk, const char* removable,
              const std::vector<std::pair<std::string, std::string>>& partitions) {
        fs::create_directories(sys_ + "/devices/" + disk);
        fs::create_directories(sys_ + "/dev/block");
        tarntest::WriteText(sys_ + "/devices/" + disk + "/removable", std::string(removable) + "\n");
        for (const auto& [device, partition] : partitions) {
            fs::create_directories(sys_ + "/devices/" + disk + "/" + partition);
            // The target is relative to the link's own folder, dev/block, so two steps up reach
            // the root of the made tree and never the machine's real /sys.
            fs::create_directory_symlink("../../devices/" + disk + "/" + partition, sys_ + "/dev/block/" + device);
        }
    }
    // Reads all sources afresh on each call, so a change to sources_ shows in the next report. A
    // mount that hangs costs the disk wait every time.
    std::vector<std::string> Report() const { return PcInfoReportEntries(ReadPcInfo(sources_)); }

    std::string sys_;
    PcInfoSources sources_;
};

TEST_F(PcInfoTest, AWorkstationLineByLine) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> entries = Report();
    // The limit lies below the 3 s sleep of the stuck mount, so a report that waited for its
    // answer would fail here, while a slow machine still has about two seconds to spare over the
    // 300 ms wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500))
        << "a hanging mount holds the report only for the disk wait";
    // The opening line, four sections and the closing line. The other tests pick sections by
    // index: 1 system, 2 memory, 3 disks, 4 processor.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0], ">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<");
    EXPECT_EQ(entries[1],
              ".......  O/S INFO .......\r\n"
              "  O/S Bits      : 64\r\n"
              "  Major Version : 6\r\n"
              "  Minor Version : 5\r\n"
              "  O/S Name      : Fedora Linux 39 (Workstation Edition)\r\n"
              "  Build         : 6\r\n"
              "  Platform ID   : Linux\r\n"
              "  Service Pack  : 6.5.6-300.fc39.x86_64 #1 SMP PREEMPT_DYNAMIC Fri Oct  6 19:57:21 UTC 2023\r\n"
              "  Product Suite : Workstation Edition\r\n"
              "\r\n");
    // The available virtual memory is what the commit limit leaves: 10000.000 less 4500.000
    // committed gives 5500.000.
    EXPECT_EQ(entries[2],
              ".......  PC MEMORY INFO .......\r\n"
              "  Memory (Total)              : 16000.000 MB \r\n"
              "  Memory (Available)          : 12000.000 MB \r\n"
              "  Page(Swap)File (Total)      : 2000.000 MB \r\n"
              "  Page(Swap)File (Available)  : 1500.000 MB \r\n"
              "  Virtual Memory (Total)      : 10000.000 MB \r\n"
              "  Virtual Memory (Available)  : 5500.000 MB \r\n"
              "\r\n");
    // The stuck and the refusing mount have no block and are not in the count of 9. The space in
    // "USB STICK" is an octal escape in a mount table, so the name must be decoded before it is
    // shown or asked about. The disc is a CD-ROM although its removable flag is 1, so that flag
    // alone does not settle the drive type.
    EXPECT_EQ(entries[3],
              ".......  DISK INFO .......\r\n"
              "Disk /run\r\n  Total Space : 1000.000 MBytes \r\n  Free Space  : 500.000 MBytes \r\n"
              "    Drive Type  : RAM disk.\r\n\r\n"
              "Disk /\r\n  Total Space : 500000.000 MBytes \r\n  Free Space  : 100000.000 MBytes \r\n"
              "    Drive Type  : Fixed.\r\n\r\n"
              "Disk /dev/shm\r\n  Total Space : 1000.000 MBytes \r\n  Free Space  : 500.000 MBytes \r\n"
              "    Drive Type  : RAM disk.\r\n\r\n"
              "Disk /boot/efi\r\n  Total Space : 1000.000 MBytes \r\n  Free Space  : 500.000 MBytes \r\n"
              "    Drive Type  : Fixed.\r\n\r\n"
              "Disk /home\r\n  Total Space : 1000000.000 MBytes \r\n  Free Space  : 900000.000 MBytes \r\n"
              "    Drive Type  : Fixed.\r\n\r\n"
              "Disk /media/operator/USB STICK\r\n  Total Space : 1000.000 MBytes \r\n  Free Space  : 500.000 MBytes \r\n"
              "    Drive Type  : Removable.\r\n\r\n"
              "Disk /media/cdrom\r\n  Total Space : 4589.844 MBytes \r\n  Free Space  : 0.000 MBytes \r\n"
              "    Drive Type  : CD-ROM.\r\n\r\n"
              "Disk /mnt/archive\r\n  Total Space : 1000.000 MBytes \r\n  Free Space  : 500.000 MBytes \r\n"
              "    Drive Type  : Remote (network).\r\n\r\n"
              "Disk /mnt/field\r\n  Total Space : 1000.000 MBytes \r\n  Free Space  : 500.000 MBytes \r\n"
              "    Drive Type  : Remote (network).\r\n\r\n"
              "  Number of Drives : 9\r\n"
              "\r\n");
    // The revision joins model and stepping: 154 * 256 + 3 = 39427. The mask is printed in hex and
    // without a prefix.
    EXPECT_EQ(entries[4],
              ".......  CPU INFO .......\r\n"
              "  Architecture                : PROCESSOR_ARCHITECTURE_INTEL\r\n"
              "  OEM ID (vendor)             : GenuineIntel (0)\r\n"
              "  Active processor mask       : FFFF\r\n"
              "  Number of processors        : 16\r\n"
              "  Processor type              : Intel Pentium\r\n"
              "  Processor level             : x86 Family 6 Model 154 Stepping 3\r\n"
              "  Processor name              : 12th Gen Intel(R) Core(TM) i7-1260P\r\n"
              "  Speed (registry)            : 2496 MHz\r\n"
              "  Processor Revision          : 39427\r\n"
              "  Page size (KBytes)          : 4\r\n"
              "\r\n");
    EXPECT_EQ(entries[5], ">>>>>>>>>>>>>>>>> END PC INFO <<<<<<<<<<<<<<<<<<<<<<");
}

TEST_F(PcInfoTest, AMachineWithOneDiskCountsOneDrive) {
    sources_.mountInfo = Fixture("mountinfo-one-disk");  // its bind mount is the same disk
    // Every mount point gets the same good answer, so the bind mount would appear as a second
    // drive if mounts of one device were not merged.
    sources_.diskSpace = [](const std::string&, DiskSpace& space) {
        space = {2048000000, 1024000000};
        return true;
    };
    EXPECT_EQ(Report()[3],
              ".......  DISK INFO .......\r\n"
              "Disk /\r\n  Total Space : 2000.000 MBytes \r\n  Free Space  : 1000.000 MBytes \r\n"
              "    Drive Type  : Fixed.\r\n\r\n"
              "  Number of Drives : 1\r\n"
              "\r\n");
}

TEST_F(PcInfoTest, TheProductSuiteLineOnlyWhenAnEditionIsNamed) {
    struct Case {
        const char* file;
        const char* name;
        bool suite;
    };
    // Debian's name has brackets too, "(bookworm)", yet gives no suite, so brackets in the name
    // are not enough to make an edition. The plain file shows that quotes inside a name reach the
    // report.
    for (const Case& c : {Case{"os-release-debian", "Debian GNU/Linux 12 (bookworm)", false},
                          Case{"os-release-plain", "Station OS 3.1 \"field\"", false},
                          Case{"os-release-workstation", "Fedora Linux 39 (Workstation Edition)", true}}) {
        SCOPED_TRACE(c.file);
        sources_.osRelease = Fixture(c.file);
        const std::string os = Report()[1];
        EXPECT_NE(os.find(std::string("  O/S Name      : ") + c.name + "\r\n"), std::string::npos) << os;
        // Compares presence with the flag, so a suite line that should not be there fails just as
        // a missing one does.
        EXPECT_EQ(os.find("  Product Suite : ") != std::string::npos, c.suite) << os;
    }
    // Without /etc/os-release the system's copy under /usr/lib is read.
    sources_.osRelease = Fixture("missing");
    sources_.osReleaseFallback = Fixture("os-release-debian");
    EXPECT_NE(Report()[1].find("  O/S Name      : Debian GNU/Linux 12 (bookworm)\r\n"), std::string::npos);
}

TEST_F(PcInfoTest, ArchitectureNamePerMachineAndTheProcessorLevelOnlyForIntel) {
    struct Case {
        const char* machine;
        const char* cpuInfo;
        const char* name;
        const char* oem;  // vendor and number
        bool level;
    };
    // All machines that are not x86 share the ARM cpuinfo, so their differing names can only come
    // from the kernel's machine name. The number follows the architecture: 0 Intel, 5 ARM, 3 PPC,
    // 1 MIPS and 65535 for one that is not known.
    const Case cases[] = {
        {"x86_64", "cpuinfo-x86", "PROCESSOR_ARCHITECTURE_INTEL", "GenuineIntel (0)", true},
        {"i686", "cpuinfo-x86", "PROCESSOR_ARCHITECTURE_INTEL", "GenuineIntel (0)", true},
        {"aarch64", "cpuinfo-arm", "PROCESSOR_ARCHITECTURE_ARM", "5", false},
        {"armv7l", "cpuinfo-arm", "PROCESSOR_ARCHITECTURE_ARM", "5", false},
        {"ppc64le", "cpuinfo-arm", "PROCESSOR_ARCHITECTURE_PPC", "3", false},
        {"mips64", "cpuinfo-arm", "PROCESSOR_ARCHITECTURE_MIPS", "1", false},
        {"riscv64", "cpuinfo-arm", "PROCESSOR_ARCHITECTURE_UNKNOWN", "65535", false},
        {"s390x", "cpuinfo-arm", "PROCESSOR_ARCHITECTURE_UNKNOWN", "65535", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        // The lambda holds a reference to the current case. That works because it is called only
        // by the Report below, and the next round replaces it.
        sources_.kernel = [&c] { return KernelNames{"Linux", "6.1.0-18-arm64", "#1 SMP", c.machine}; };
        sources_.cpuInfo = Fixture(c.cpuInfo);
        const std::string cpu = Report()[4];
        EXPECT_NE(cpu.find(std::string("  Architecture                : ") + c.name + "\r\n"), std::string::npos) << cpu;
        EXPECT_NE(cpu.find(std::string("  OEM ID (vendor)             : ") + c.oem + "\r\n"), std::string::npos) << cpu;
        EXPECT_EQ(cpu.find("  Processor level             : ") != std::string::npos, c.level) << cpu;
        // The level line is left out altogether on these machines, while type and revision keep
        // their labels with nothing after them.
        if (!c.level) {
            EXPECT_NE(cpu.find("  Processor type              : \r\n"), std::string::npos) << cpu;
            EXPECT_NE(cpu.find("  Processor Revision          : \r\n"), std::string::npos) << cpu;
        }
    }
}

TEST_F(PcInfoTest, MissingSourcesLeaveTheirLinesEmpty) {
    // Pointers to the members, so that the loop changes sources_ itself and not copies of the
    // paths.
    for (std::string* path : {&sources_.osRelease, &sources_.osReleaseFallback, &sources_.memInfo, &sources_.cpuInfo,
                              &sources_.mountInfo, &sources_.fileSystems}) {
        *path = Fixture("missing");
    }
    sources_.kernel = [] { return KernelNames{}; };
    sources_.counts = [] { return ProcessorCounts{}; };
    const std::vector<std::string> entries = Report();
    ASSERT_EQ(entries.size(), 6u);
    // An unknown value keeps its label and stays empty, but the suite line is dropped. The bits
    // are still 64, so they come from none of the emptied sources.
    EXPECT_EQ(entries[1],
              ".......  O/S INFO .......\r\n"
              "  O/S Bits      : 64\r\n"
              "  Major Version : \r\n  Minor Version : \r\n  O/S Name      : \r\n  Build         : \r\n"
              "  Platform ID   : \r\n  Service Pack  : \r\n\r\n");
    EXPECT_EQ(entries[2],
              ".......  PC MEMORY INFO .......\r\n"
              "  Memory (Total)              : \r\n  Memory (Available)          : \r\n"
              "  Page(Swap)File (Total)      : \r\n  Page(Swap)File (Available)  : \r\n"
              "  Virtual Memory (Total)      : \r\n  Virtual Memory (Available)  : \r\n\r\n");
    // Without a mount table the section is not an error: it has no disk blocks and a count of 0.
    EXPECT_EQ(entries[3], ".......  DISK INFO .......\r\n  Number of Drives : 0\r\n\r\n");
    // An empty machine name counts as an unknown architecture, 65535, and therefore has no level
    // line. The speed says N/A where the other values stay empty.
    EXPECT_EQ(entries[4],
              ".......  CPU INFO .......\r\n"
              "  Architecture                : PROCESSOR_ARCHITECTURE_UNKNOWN\r\n"
              "  OEM ID (vendor)             : 65535\r\n"
              "  Active processor mask       : \r\n  Number of processors        : \r\n"
              "  Processor type              : \r\n  Processor name              : \r\n"
              "  Speed (registry)            : N/A\r\n  Processor Revision          : \r\n"
              "  Page size (KBytes)          : \r\n\r\n");

    // Without /proc/filesystems a file system on a "/dev/" device still counts; network and RAM
    // file systems count by their type.
    sources_.mountInfo = Fixture("mountinfo-workstation");
    const std::string disks = Report()[3];
    for (const char* shown : {"Disk /\r\n", "Disk /home\r\n", "Disk /run\r\n", "Disk /mnt/archive\r\n"}) {
        EXPECT_NE(disks.find(shown), std::string::npos) << shown;
    }
    // The line end matters: "Disk /dev" alone would also match a "/dev/shm" block, which is a RAM
    // disk and may be listed. The "/sys" check has no line end, so it rules out everything mounted
    // below that folder as well.
    EXPECT_EQ(disks.find("Disk /dev\r\n"), std::string::npos);
    EXPECT_EQ(disks.find("Disk /sys"), std::string::npos);
}

TEST_F(PcInfoTest, CommitMoreThanTheLimitLeavesNoneAvailable) {
    char pattern[] = "/tmp/tarn_meminfo_XXXXXX";
    // mkstemp makes the file and fills in its name; the descriptor is not needed, since WriteText
    // opens the file by that name.
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // 4000 kB less 9000 kB would be -5000 kB, which has to show as 0.000 and not as a negative or
    // wrapped number. There is no MemAvailable line, which the last check uses.
    tarntest::WriteText(pattern, "MemTotal: 1000 kB\nCommitLimit: 4000 kB\nCommitted_AS: 9000 kB\n");
    sources_.memInfo = pattern;
    // The report is a finished string once Report returns, so the file can go before the checks.
    const std::string memory = Report()[2];
    ::unlink(pattern);
    EXPECT_NE(memory.find("  Virtual Memory (Available)  : 0.000 MB \r\n"), std::string::npos) << memory;
    // A value that is missing stays empty, unlike the 0.000 above: empty means not known, zero
    // means none left.
    EXPECT_NE(memory.find("  Memory (Available)          : \r\n"), std::string::npos) << memory;
}

// Runs the report on the real machine and through the real log, so its test checks the structure
// of the entries and leaves alone the values, which differ from one machine to another.
class PcInfoLogTest : public LogFolderTest {};

TEST_F(PcInfoLogTest, TheReportIsSixEntriesWithCodeZeroAndThisMachineIsReadWithoutFault) {
    // Taken before the report is written, so that older log lines cannot be mistaken for it.
    const size_t mark = Mark();
    WritePcInfoReport();
    std::vector<tarntest::LogLine> lines = LogSince(mark);
    const int start = tarntest::FindLine(lines, ">>>>>>>>>>>>>>>>>   PC INFO  <<<<<<<<<<<<<<<<<<<<<<");
    ASSERT_GE(start, 0);
    const int end = tarntest::FindLine(lines, ">>>>>>>>>>>>>>>>> END PC INFO <<<<<<<<<<<<<<<<<<<<<<", start);
    ASSERT_GT(end, start);
    const std::vector<std::string> heads = {".......  O/S INFO .......", ".......  PC MEMORY INFO .......",
                                            ".......  DISK INFO .......", ".......  CPU INFO ......."};
    // Each search begins after the previous hit, so the section heads must come in this order, and
    // the check after the loop puts the last of them before the closing line.
    int at = start;
    for (const std::string& head : heads) {
        const int found = tarntest::FindLine(lines, head, at + 1);
        EXPECT_GT(found, at) << head;
        at = found;
    }
    EXPECT_LT(at, end);
    // Covers each line from the opening to the closing one, the values within the sections
    // included, so a single line logged with an error code in between fails the test.
    for (int i = start; i <= end; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)].code, 0);
}

}  // namespace
