// The backend hears of every file the program finished writing (the
// browser offers it as a download), and of nothing that failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/core/core.hpp"
#include "platform/dos/clib.hpp"
#include "tests/support/fake_backend.hpp"

namespace {

// The backend is handed over as a unique_ptr, so the test can't reach it afterwards. It therefore
// appends to a vector that belongs to the fixture, and that vector must outlive the backend.
class RecordingBackend : public harness::FakeBackend {
  public:
    explicit RecordingBackend(std::vector<std::string>* saved) : saved_(saved) {}
    void file_saved(const std::string& path) override { saved_->push_back(path); }

  private:
    std::vector<std::string>* saved_;
};

class FileSaved : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's with the name it made, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/belvo-saved-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        platform::set_backend(std::make_unique<RecordingBackend>(&saved_));
    }
    void TearDown() override {
        // Drops the backend while saved_, which it points into, still exists.
        platform::set_backend(nullptr);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    std::vector<std::string> saved_;
};

TEST_F(FileSaved, ReportsEachCompletedFileOnceUnderItsName) {
    const std::string path = dir_ + "/BELVO.PIC";
    // The first round creates the file and the second replaces it. In round 2 the list holds 1
    // entry while the file is open and 2 after fclose.
    for (int round = 1; round <= 2; ++round) {
        dos::FILE* f = dos::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(saved_.size(), static_cast<std::size_t>(round - 1)) << "reported while open";
        for (int i = 0; i < 100000; ++i) dos::putc(i, f);
        ASSERT_EQ(dos::fclose(f), 0);
        ASSERT_EQ(saved_.size(), static_cast<std::size_t>(round));
        EXPECT_EQ(saved_.back(), path);
        // In place by the time the backend hears of it.
        EXPECT_EQ(std::filesystem::file_size(saved_.back()), 100000u);
    }
}

TEST_F(FileSaved, SaysNothingOfAFileThatCouldNotBePutInPlace) {
    const std::string sub = dir_ + "/gone";
    std::filesystem::create_directory(sub);
    dos::FILE* f = dos::fopen((sub + "/BELVO.PIC").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    dos::putc('x', f);
    // The directory goes between fopen and fclose, so the failure comes at the close, after the
    // program has written its data.
    std::filesystem::remove_all(sub);
    EXPECT_NE(dos::fclose(f), 0);
    EXPECT_TRUE(saved_.empty());
    // Here fopen itself fails, the other point at which a save can end without a report.
    EXPECT_EQ(dos::fopen((dir_ + "/missing/BELVO.PIC").c_str(), "wb"), nullptr);
    EXPECT_TRUE(saved_.empty());
}

}  // namespace
