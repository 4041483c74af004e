// Gzip-compressed tar archives (the Java runtime): after an unpack nothing outside the target
// folder has changed. An input that is not gzip data is a tar archive, compressed here, so the
// fuzzer can change tar headers directly.
#include <zlib.h>

#include <string>

#include "fuzz_support.hpp"
#include "install/archive.hpp"
#include "unpack_rig.hpp"

namespace {

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  quorvane::fuzz::require(deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK,
                          "zlib starts (rig)");
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  quorvane::fuzz::require(status == Z_STREAM_END, "zlib compresses the input (rig)");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  const std::string_view bytes = fuzz::as_text(data, size);
  const bool is_gzip = bytes.starts_with("\x1f\x8b");
  const fuzz::UnpackRig rig(is_gzip ? std::string(bytes) : gzip(bytes));
  (void)extract_tar_gz(rig.archive(), rig.target());
  rig.check();
  return 0;
}
