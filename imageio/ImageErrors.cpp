// The one line for each kind of problem with a file.
#include "ImageErrors.h"

#include <exception>

namespace velbrook::imageio {

// Each kind but two gets a fixed sentence with the format's name in it. kRequest and kInterrupted
// break out to the last return, which gives the bare detail and leaves `format` unused.
ImageError FileError(ImageProblem problem, const std::string& file, const std::string& format,
                     const std::string& detail) {
  // An empty detail adds nothing, so the line never ends in empty parentheses.
  const std::string inDetail = detail.empty() ? std::string() : " (" + detail + ")";
  switch (problem) {
    case ImageProblem::kDamaged:
      return ImageError(file + ": corrupt or truncated " + format + " file" + inDetail, problem);
    case ImageProblem::kUnsupported:
      return ImageError(file + ": unsupported " + format + " file" + inDetail, problem);
    case ImageProblem::kTooLarge:
      return ImageError(file + ": the " + format + " file is too large" + inDetail, problem);
    case ImageProblem::kOutput:
      return ImageError(file + ": cannot write the " + format + " file" + inDetail, problem);
    case ImageProblem::kOutOfMemory:
      return ImageError(file + ": not enough memory for this image" + inDetail, problem);
    case ImageProblem::kRequest:
    case ImageProblem::kInterrupted: break;
  }
  return ImageError(file + ": " + detail, problem);
}

ImageError RetoldFailure(ImageProblem problem, const std::string& file, const std::string& format,
                         const std::string& detail) {
  try {
    // Rethrows what the caller's catch block is handling, to sort it by type here; with no
    // exception in flight this would end the process.
    throw;
  } catch (const std::bad_alloc&) {
    // The caller's `problem` and `detail` are dropped: a bad_alloc while decoding, passed in as
    // kDamaged, becomes kOutOfMemory and so exit code 1, not 2.
    return FileError(ImageProblem::kOutOfMemory, file, format, "");
  } catch (...) {
    return FileError(problem, file, format, detail);
  }
}

}  // namespace velbrook::imageio
