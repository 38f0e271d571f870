#include "TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace testsupport {

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        path = std::filesystem::temp_directory_path() / ("halvorin-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

std::filesystem::path scratchDir() {
    static Scratch scratch;
    return scratch.path;
}

Output run(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const auto& a : arguments)
        list << QString::fromStdString(a);
    QProcess process;
    process.start(QString::fromStdString(program), list);
    Output result;
    if (!process.waitForFinished(300'000)) {
        process.kill();
        process.waitForFinished();
        result.err = "did not finish: " + process.errorString().toStdString();
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

std::filesystem::path makeMovie(const std::string& name, const std::vector<std::string>& arguments) {
    auto path = scratchDir() / name;
    if (std::filesystem::exists(path))
        return path;
    std::vector<std::string> all{"-y", "-nostdin", "-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(path.string());
    auto result = run("ffmpeg", all);
    EXPECT_EQ(result.status, 0) << "ffmpeg failed making " << name << ": " << result.err;
    return path;
}

std::string ffprobe(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(path.string());
    auto result = run("ffprobe", all);
    EXPECT_EQ(result.status, 0) << "ffprobe failed on " << path << ": " << result.err;
    return result.out;
}

} // namespace testsupport
