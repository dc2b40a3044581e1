// Quantising through libimagequant: the attributes, the image over our
// RGBA samples, the result and its remapping, each freed by its owner.
#include "Quantiser.h"

#include <libimagequant.h>

#include <memory>
#include <new>

#include "Animation.h"

// libgomp's, which libimagequant runs its threads on; declared here so that
// nothing else of OpenMP is needed to build.
extern "C" void omp_set_num_threads(int threads);

namespace velbrook::imageio {

namespace {

// libimagequant's OpenMP threads spin while they wait for work (libgomp's
// default), so on a machine busy with other work more of them are slower:
// a 2000 x 1500 GIF took 2.6 s on 15 threads and 0.67 s on 2 (AMD EPYC,
// Zen 5, shared). Its palette and indices are the same at any count.
constexpr int kQuantiserThreads = 2;

// `call` with libimagequant's threads counted; the count is the calling
// thread's own, so it is set on the thread that runs the call.
template <typename Call>
void OnQuantiserThreads(const Cancellation& cancellation, Call call) {
  cancellation.RunUnstoppable([&] {
    omp_set_num_threads(kQuantiserThreads);
    call();
  });
}

struct AttrFree {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct ImageFree {
  void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct ResultFree {
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// Asked as libimagequant goes: nonzero to go on.
int KeepGoing(float, void* token) {
  return static_cast<const Cancellation*>(token)->Requested() ? 0 : 1;
}

void MakeAlphaBinary(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i + 3] < 128) {
      rgba[i] = rgba[i + 1] = rgba[i + 2] = rgba[i + 3] = 0;
    } else {
      rgba[i + 3] = 255;
    }
  }
}

}  // namespace

QuantisedImage Quantise(const Image& image, const QuantiserOptions& options,
                        const std::string& name, const Cancellation& cancellation) {
  std::vector<uint8_t> rgba = RgbaSamples(image);
  if (options.binaryAlpha) MakeAlphaBinary(rgba);
  const auto failed = [&](liq_error error) {
    cancellation.ThrowIfRequested();
    if (error == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
    return ImageError(name + ": cannot make a palette for the image (libimagequant failed)",
                      ImageProblem::kOutput);
  };
  const std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
  if (!attr) throw std::bad_alloc();
  void* token = const_cast<void*>(static_cast<const void*>(&cancellation));
  liq_attr_set_progress_callback(attr.get(), KeepGoing, token);
  const std::unique_ptr<liq_image, ImageFree> input(
      liq_image_create_rgba(attr.get(), rgba.data(), image.width, image.height, 0));
  if (!input) throw failed(LIQ_INVALID_POINTER);
  liq_result* made = nullptr;
  // libimagequant asks KeepGoing seldom (seconds apart on a large image).
  liq_error quantised = LIQ_OK;
  OnQuantiserThreads(cancellation, [&] { quantised = liq_image_quantize(input.get(), attr.get(), &made); });
  const std::unique_ptr<liq_result, ResultFree> result(made);
  if (quantised != LIQ_OK) throw failed(quantised);
  liq_result_set_progress_callback(result.get(), KeepGoing, token);
  liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
  QuantisedImage out;
  out.indices.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  liq_error remapped = LIQ_OK;
  OnQuantiserThreads(cancellation, [&] {
    remapped = liq_write_remapped_image(result.get(), input.get(), out.indices.data(), out.indices.size());
  });
  if (remapped != LIQ_OK) throw failed(remapped);
  // The palette is final only after the remapping.
  const liq_palette* palette = liq_get_palette(result.get());
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& entry = palette->entries[i];
    if (image.channels <= 2) {
      // A gray image's palette is gray (libimagequant's entries may stray
      // by a step between channels).
      const auto gray = static_cast<uint8_t>((entry.r + entry.g + entry.b + 1) / 3);
      out.palette.insert(out.palette.end(), {gray, gray, gray, entry.a});
    } else {
      out.palette.insert(out.palette.end(), {entry.r, entry.g, entry.b, entry.a});
    }
  }
  return out;
}

}  // namespace velbrook::imageio
