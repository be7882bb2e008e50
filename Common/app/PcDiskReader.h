#pragma once
// The disk block's source: the mounted file systems in mount order (from the mount table of
// /proc/self/mountinfo), each file system once, pseudo file systems left out, each classified
// into the report's drive types and asked for its size with a bounded wait.
#include "Common/app/PcInfoReader.h"

#include <set>
#include <string>
#include <vector>

struct MountEntry {
    std::string device;      // "254:0" (major:minor)
    std::string root;        // the folder of the file system mounted here ("/" for all of it)
    std::string mountPoint;  // "/home"
    std::string type;        // "ext4"
    std::string source;      // "/dev/sda2"
};

// Lines of mountinfo, escapes ("\040") decoded; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Types listed as "nodev" in /proc/filesystems (no block device behind them).
std::set<std::string> ParseNodevTypes(const std::string& text);

// The file systems that are disks: block-device file systems, network file systems and RAM
// file systems; each device once, in mount order. nodevKnown = /proc/filesystems was read;
// without it a file system counts when its source is a "/dev/" path.
std::vector<MountEntry> DiskMounts(const std::vector<MountEntry>& mounts, const std::set<std::string>& nodev,
                                   bool nodevKnown);

// The drive type: CD/DVD file systems, network file systems, RAM file systems, a block device
// whose disk is marked removable in sysfs, else fixed.
PcDriveType ClassifyMount(const MountEntry& mount, const std::string& sysDevBlock);

// Asks every mount for its space at once and waits at most `wait` in all; the ones that failed
// or did not answer are left out. A query that hangs keeps only its own thread.
std::vector<PcDisk> ReadDisks(const PcInfoSources& sources);
