/*
 * Turns the text of the mount table into a list of disks with their type and size. ReadDisks
 * drives the rest: it parses the mount table and the file system list, filters the entries through
 * DiskMounts, then starts one detached thread per remaining mount to ask for its space. Each
 * thread shares a DiskAnswer with the reader, which collects the answers in mount order against
 * one common deadline. A mount is classified only once its answer has arrived.
 */
#include "Common/app/PcDiskReader.h"

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// A type listed here is kept by DiskMounts even though it has no block device, and ClassifyMount
// reports it as Remote. Names are compared whole, so each FUSE variant needs its own entry.
const std::set<std::string> kNetworkTypes = {"nfs",   "nfs4",     "cifs",      "smb3",   "smbfs",      "ncpfs",
                                             "afs",   "ceph",     "glusterfs", "lustre", "fuse.sshfs", "davfs",
                                             "fuse.glusterfs"};
const std::set<std::string> kRamTypes = {"tmpfs", "ramfs"};
const std::set<std::string> kOpticalTypes = {"iso9660", "udf"};

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string Unescape(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal digits
        // after it is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

bool ReadFlag(const std::string& path)
{
    std::ifstream in(path);
    int flag = 0;
    return (in >> flag) && flag != 0;
}

// One disk's answer, shared between the waiting reader and the thread that asks.
struct DiskAnswer {
    // Guards all the fields below; ok and space mean something only once answered is true.
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool ok = false;
    DiskSpace space;
};

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text)
{
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
    std::vector<MountEntry> mounts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        std::string word;
        // Blanks inside a path are still escaped here, so each path stays one word. Decoding
        // before the split would break such paths apart.
        while (fields >> word) {
            words.push_back(word);
        }
        // Six fixed fields come first, then a varying number of optional ones up to a lone "-". In
        // the line above, word 6 is "master:1" and word 7 the "-", so the type is word 8 and the
        // source word 9.
        size_t separator = 6;
        while (separator < words.size() && words[separator] != "-") {
            ++separator;
        }
        if (words.size() < 7 || separator + 2 >= words.size()) {
            continue;
        }
        mounts.push_back({words[2], Unescape(words[3]), Unescape(words[4]), words[separator + 1],
                          Unescape(words[separator + 2])});
    }
    return mounts;
}

std::set<std::string> ParseNodevTypes(const std::string& text)
{
    std::set<std::string> nodev;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        std::string second;
        // A type with a block device stands alone on its line, so reading the second word fails
        // and the line is skipped.
        if ((fields >> first >> second) && first == "nodev") {
            nodev.insert(second);
        }
    }
    return nodev;
}

std::vector<MountEntry> DiskMounts(const std::vector<MountEntry>& mounts, const std::set<std::string>& nodev,
                                   bool nodevKnown)
{
    std::vector<MountEntry> disks;
    // Filled only after the type test below, so a mount that is left out does not use up its
    // device number. The first mount kept for a device supplies the path that is reported.
    std::set<std::string> devices;
    for (const MountEntry& mount : mounts) {
        const bool special = kNetworkTypes.count(mount.type) != 0 || kRamTypes.count(mount.type) != 0;
        // "fuse.sshfs" is listed in /proc/filesystems as "fuse".
        const std::string listedType = mount.type.substr(0, mount.type.find('.'));
        const bool onDevice = nodevKnown ? nodev.count(listedType) == 0 && nodev.count(mount.type) == 0
                                         : mount.source.rfind("/dev/", 0) == 0;
        if (!special && !onDevice) {
            continue;
        }
        // A file system mounted again elsewhere (bind mounts) is one disk.
        if (!devices.insert(mount.device).second) {
            continue;
        }
        disks.push_back(mount);
    }
    return disks;
}

PcDriveType ClassifyMount(const MountEntry& mount, const std::string& sysDevBlock)
{
    // The type name decides before sysfs is asked, so a udf disc in a removable drive is a CdRom
    // and not Removable.
    if (kOpticalTypes.count(mount.type) != 0) {
        return PcDriveType::CdRom;
    }
    if (kNetworkTypes.count(mount.type) != 0) {
        return PcDriveType::Remote;
    }
    if (kRamTypes.count(mount.type) != 0) {
        return PcDriveType::RamDisk;
    }
    // The removable flag belongs to the whole disk: a partition's folder lies inside its disk's.
    const std::string device = sysDevBlock + "/" + mount.device;
    // The entries of /sys/dev/block are symbolic links, so ".." is taken from the link's target:
    // for a partition such as 8:1 it leads to the folder of the whole disk. A missing flag file
    // counts as not removable.
    if (ReadFlag(device + "/removable") || ReadFlag(device + "/../removable")) {
        return PcDriveType::Removable;
    }
    return PcDriveType::Fixed;
}

std::vector<PcDisk> ReadDisks(const PcInfoSources& sources)
{
    std::ifstream mountFile(sources.mountInfo);
    if (!mountFile) {
        return {};
    }
    std::ostringstream mountText;
    mountText << mountFile.rdbuf();
    std::ifstream typesFile(sources.fileSystems);
    std::ostringstream typesText;
    if (typesFile) {
        typesText << typesFile.rdbuf();
    }
    // Copying from rdbuf() leaves the state of typesFile alone, so it still tells here whether the
    // file could be opened.
    const std::vector<MountEntry> mounts = DiskMounts(ParseMountInfo(mountText.str()),
                                                      ParseNodevTypes(typesText.str()), static_cast<bool>(typesFile));

    // Ask all at once; a mount whose server has gone may hang in the query, so the threads are
    // left to finish on their own and only the answers that came in time are used.
    std::vector<std::shared_ptr<DiskAnswer>> answers;
    for (const MountEntry& mount : mounts) {
        auto answer = std::make_shared<DiskAnswer>();
        // Stored before the thread is started, so answers[i] belongs to mounts[i] even when no
        // thread could be made.
        answers.push_back(answer);
        try {
            // Everything is captured by value, since the thread may outlive this call and the
            // caller's sources; the shared pointer keeps the answer alive for whichever side
            // finishes last.
            std::thread([answer, query = sources.diskSpace, path = mount.mountPoint] {
                DiskSpace space;
                const bool ok = query && query(path, space);
                // Locked only after the query has returned. A query that hangs while holding the
                // mutex would keep the reader from waking at its deadline.
                std::lock_guard<std::mutex> guard(answer->mutex);
                answer->ok = ok;
                answer->space = space;
                answer->answered = true;
                answer->done.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to ask with: this disk is left out.
        }
    }
    // One deadline serves all the mounts, so ten hanging servers cost no more waiting than one.
    // Once it has passed, wait_until still tests the condition, and answers that are already there
    // are used.
    const auto deadline = std::chrono::steady_clock::now() + sources.diskWait;
    std::vector<PcDisk> disks;
    for (size_t i = 0; i < mounts.size(); ++i) {
        DiskAnswer& answer = *answers[i];
        std::unique_lock<std::mutex> lock(answer.mutex);
        if (!answer.done.wait_until(lock, deadline, [&answer] { return answer.answered; }) || !answer.ok) {
            continue;
        }
        disks.push_back({mounts[i].mountPoint, answer.space.totalBytes, answer.space.freeBytes,
                         ClassifyMount(mounts[i], sources.sysDevBlock)});
    }
    return disks;
}
