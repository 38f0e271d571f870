// File systems people keep movies on, made for a test with FUSE: a folder seen through bindfs (with and
// without chmod refused), a FAT image through fusefat and an exFAT image through exfat-fuse. Each refuses
// something ext4 allows: the no-replace rename, chmod, hard links. A mount is unmounted when its object goes,
// however the test ended; where FUSE or a tool is missing there is no mount and `why()` says so.
#pragma once

#include <TestSupport.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fusemount {

enum class Kind { bindfs, bindfsNoChmod, fat, exfat };

inline const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::bindfs:
        return "bindfs";
    case Kind::bindfsNoChmod:
        return "bindfs --chmod-deny";
    case Kind::fat:
        return "FAT by fusefat";
    case Kind::exfat:
        return "exFAT by exfat-fuse";
    }
    return "";
}

// The program's path, looked for where Debian puts it (the sbin folders are not always searched).
inline std::string tool(const std::string& name) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find(':', start), path.size());
        const auto candidate = std::filesystem::path(path.substr(start, end - start)) / name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// Runs a program with its output into `log` and waits for it (a file system daemon leaves once it is
// mounted). Its exit status, or -1.
inline int launch(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in >= 0)
            ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Mount {
public:
    explicit Mount(Kind kind) : kind_(kind) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse to use";
            return;
        }
        const auto base = testsupport::freshDir("fuse");
        log_ = base / "log";
        point_ = base / "mounted";
        std::filesystem::create_directories(point_);
        switch (kind) {
        case Kind::bindfs:
        case Kind::bindfsNoChmod: {
            const auto program = tool("bindfs");
            if (program.empty()) {
                why_ = "bindfs is not installed";
                return;
            }
            std::filesystem::create_directories(base / "backing");
            std::vector<std::string> arguments{program, "--no-allow-other"};
            if (kind == Kind::bindfsNoChmod)
                arguments.push_back("--chmod-deny");
            arguments.push_back((base / "backing").string());
            arguments.push_back(point_.string());
            mountWith(arguments);
            break;
        }
        case Kind::fat: {
            const auto program = tool("fusefat"), format = tool("mkfs.vfat");
            if (program.empty() || format.empty()) {
                why_ = "fusefat or mkfs.vfat is not installed";
                return;
            }
            const auto image = makeImage(base, {format, "-F", "32"});
            if (!image.empty())
                mountWith({program, "-o", "rw+", image, point_.string()});
            break;
        }
        case Kind::exfat: {
            const auto program = tool("mount.exfat-fuse"), format = tool("mkfs.exfat"),
                       loop = tool("losetup");
            if (program.empty() || format.empty() || loop.empty()) {
                why_ = "exfat-fuse, mkfs.exfat or losetup is not installed";
                return;
            }
            // exfat-fuse reads a block device only: the image goes on a loop device, which takes root.
            if (::geteuid() != 0) {
                why_ = "exfat-fuse needs a loop device, which needs root";
                return;
            }
            const auto image = makeImage(base, {format});
            if (image.empty())
                return;
            if (launch({loop, "--find", "--show", image}, base / "loop") != 0) {
                why_ = "no loop device for the image";
                return;
            }
            device_ = testsupport::fileBytes(base / "loop");
            while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' '))
                device_.pop_back();
            mountWith({program, device_, point_.string()});
            break;
        }
        }
    }

    ~Mount() {
        if (mounted_)
            unmount();
        if (!device_.empty())
            launch({tool("losetup"), "-d", device_}, log_);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    // The mounted folder, empty when nothing could be mounted.
    const std::filesystem::path& folder() const { return mounted_ ? point_ : empty_; }
    const std::string& why() const { return why_; }
    Kind kind() const { return kind_; }

private:
    std::filesystem::path makeImage(const std::filesystem::path& base, std::vector<std::string> format) {
        const auto image = (base / "disk.img").string();
        std::error_code error;
        { std::ofstream(image, std::ios::binary); }
        std::filesystem::resize_file(image, 96u << 20, error);
        format.push_back(image);
        if (error || launch(format, log_) != 0) {
            why_ = "the image could not be made: " + testsupport::fileBytes(log_);
            return {};
        }
        return image;
    }

    void mountWith(const std::vector<std::string>& arguments) {
        if (launch(arguments, log_) != 0) {
            why_ = arguments.front() + " could not mount: " + testsupport::fileBytes(log_);
            return;
        }
        // The daemon's first process ends once the mount is there.
        mounted_ = true;
    }

    // Files a test just closed may keep the mount busy for a moment: tried again, then let go lazily.
    void unmount() {
        const auto fusermount = !tool("fusermount3").empty() ? tool("fusermount3") : tool("fusermount");
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!fusermount.empty() && launch({fusermount, "-u", "-q", point_.string()}, log_) == 0)
                return;
            if (::geteuid() == 0 && launch({tool("umount"), point_.string()}, log_) == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!fusermount.empty())
            launch({fusermount, "-u", "-z", "-q", point_.string()}, log_);
        if (::geteuid() == 0)
            launch({tool("umount"), "-l", point_.string()}, log_);
    }

    Kind kind_;
    std::filesystem::path point_, log_, empty_;
    std::string device_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace fusemount
