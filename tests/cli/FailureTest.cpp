// Each exception that can end a run, as its exit code and its line: no
// standard library's text for a run out of memory, however it shows.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Failure.h"
#include "ImageErrors.h"
#include "Numbers.h"

namespace {

using velbrook::cli::Failure;

template <typename Error>
Failure FailureOf(const Error& error) {
  try {
    throw error;
  } catch (...) {
    return velbrook::cli::CurrentFailure();
  }
}

// One row of a table: what ended the run, and the code and line it gives.
struct Case {
  const char* what;
  Failure failure;
  int code;
  const char* line;
};

TEST(Failure, EachExceptionHasItsCodeAndItsLine) {
  namespace imageio = velbrook::imageio;
  const Case cases[] = {
      {"a usage error", FailureOf(velbrook::options::UsageError("--scale must be above 0")), 2,
       "--scale must be above 0"},
      {"damage", FailureOf(imageio::ImageError("a.png: bad", imageio::ImageProblem::kDamaged)), 2,
       "a.png: bad"},
      {"an output failing",
       FailureOf(imageio::ImageError("b.png: full", imageio::ImageProblem::kOutput)), 1,
       "b.png: full"},
      {"an allocation refused", FailureOf(std::bad_alloc()), 1, "not enough memory for this image"},
      // What std::thread throws when the system will not start one (EAGAIN).
      {"a thread refused",
       FailureOf(std::system_error(EAGAIN, std::generic_category(), "thread")), 1,
       "not enough memory for this image"},
      {"memory refused to a system call",
       FailureOf(std::system_error(ENOMEM, std::generic_category())), 1,
       "not enough memory for this image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.failure.exitCode, c.code);
    EXPECT_EQ(c.failure.message, c.line);
  }
}

// A file's line names it once, whether one file is resized or a batch:
// the input, unless the line names the input or the output already.
TEST(Failure, AFileFailureNamesTheInputOnce) {
  namespace imageio = velbrook::imageio;
  const auto of = [](auto error) {
    try {
      throw error;
    } catch (...) {
      return velbrook::cli::CurrentFailureOf("in.png", "out.jxl");
    }
  };
  const Case cases[] = {
      {"an allocation refused", of(std::bad_alloc()), 1, "in.png: not enough memory for this image"},
      {"the module out of memory",
       of(imageio::ImageError("the module's second step ran out of memory (the image may be too large)",
                              imageio::ImageProblem::kOutOfMemory)),
       1, "in.png: the module's second step ran out of memory (the image may be too large)"},
      {"a line that names it already",
       of(imageio::ImageError("in.png: bad", imageio::ImageProblem::kDamaged)), 2, "in.png: bad"},
      {"a line that names the output",
       of(imageio::ImageError("out.jxl: full", imageio::ImageProblem::kOutput)), 1, "out.jxl: full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.failure.exitCode, c.code);
    EXPECT_EQ(c.failure.message, c.line);
    EXPECT_EQ(FailureOf(velbrook::cli::FileFailed(c.failure)).message, c.line);
  }
}

// Standard input, "-" on the command line, is "standard input" in the
// readers' lines: named once, and so where our line names it.
TEST(Failure, StandardInputIsNamedOnce) {
  using velbrook::cli::NamedFor;
  EXPECT_EQ(NamedFor("-", "out.png", "standard input: corrupt or truncated PNG file (the file ends early)"),
            "standard input: corrupt or truncated PNG file (the file ends early)");
  EXPECT_EQ(NamedFor("-", "out.png", "not enough memory for this image"),
            "standard input: not enough memory for this image");
  EXPECT_EQ(NamedFor("-", "-", "-: PPM holds no alpha"), "-: PPM holds no alpha");
}

}  // namespace
