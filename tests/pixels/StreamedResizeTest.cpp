// A streamed resize closes the rows before the file they read, however it
// ends: a reader may still be reading its file (a PNG's inflate runs on a
// thread of its own) until its rows are closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "ByteSource.h"
#include "RowSource.h"
#include "StreamedResize.h"

namespace {

namespace imageio = velbrook::imageio;

// Rows of a 4 x 3 RGB image that note, as they are closed, whether the
// descriptor of the file under them is still open.
class RowsOverFile : public imageio::RowSource {
 public:
  RowsOverFile(int descriptor, bool& fileOpenAtClose)
      : descriptor_(descriptor), fileOpenAtClose_(fileOpenAtClose) {
    info_.width = 4;
    info_.height = 3;
    info_.channels = 3;
  }
  ~RowsOverFile() override { fileOpenAtClose_ = fcntl(descriptor_, F_GETFD) != -1; }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    for (size_t row = 0; row < static_cast<size_t>(count); ++row) {
      std::fill_n(out + row * stride, 12, uint8_t{7});
    }
  }
  int descriptor_;
  bool& fileOpenAtClose_;
};

struct Case {
  const char* what;
  bool failAdmit;
  bool failCapture;
  bool failOpen;
};

TEST(StreamedResize, RowsAreClosedBeforeTheirFileOnEveryFailure) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("velbrook-streamed-" + std::to_string(::getpid()) + ".bin");
  std::ofstream(path) << "bytes";
  const Case cases[] = {
      {"the new size refused", true, false, false},
      {"the capture failing", false, true, false},
      {"the output failing to open", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<imageio::ByteSource> input = imageio::ByteSource::OpenFile(path.string());
    const int descriptor = input->regularFile();
    ASSERT_NE(descriptor, -1);
    bool fileOpenAtClose = false;
    auto rows = std::make_unique<RowsOverFile>(descriptor, fileOpenAtClose);
    velbrook::StreamedRequest request;
    request.size = [](int32_t width, int32_t height) { return std::make_pair(width, height); };
    request.open = [&c](const imageio::ImageInfo&) -> std::unique_ptr<imageio::ImageFileWriter> {
      if (c.failOpen) throw std::runtime_error("open");
      throw std::logic_error("the test opens no output");
    };
    const velbrook::StreamedSteps steps{
        [&c](const imageio::ImageInfo&, int32_t, int32_t, bool) {
          if (c.failAdmit) throw std::runtime_error("admit");
        },
        [&c](imageio::RowSource&) {
          if (c.failCapture) throw std::runtime_error("capture");
        },
        [](int32_t, int32_t, imageio::RowSink&) {}};
    EXPECT_THROW(velbrook::ResizeStreamed(std::move(input), std::move(rows), request, steps),
                 std::runtime_error);
    EXPECT_TRUE(fileOpenAtClose);
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "the file was left open";
  }
  std::filesystem::remove(path);
}

}  // namespace
