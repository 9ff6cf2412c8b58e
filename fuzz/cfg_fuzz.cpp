// The configuration file and the token sealing on arbitrary input: reading any file
// contents and opening any sealed token fail cleanly; what is sealed opens to the same
// bytes; a configuration written is read back the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz/scratch.h"
#include "pkg/text/base64.h"
#include "pkg/cfg/cfg.h"
#include "pkg/text/utf8.h"

namespace {

namespace cfg = kelv::cfg;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "cfg_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Any file contents: the reader returns a configuration or an error with a text.
void readContents(const std::string& contents) {
  const std::string path = kelv::fuzz::ScratchDir() + "/read";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
  const cfg::ReadResult read = cfg::ReadFile(path);
  if (read.err && read.err->Text().empty()) fail("an empty error text", contents);
}

// Any sealed token, as text and as bytes, fails to open: nobody can forge a tag. The key is
// one that nothing was ever sealed under (the seeds hold tokens sealed under the build's
// key, which the reads of whole files open).
void openForged(const std::string& token) {
  const std::string key(32, '\x42');
  const cfg::Bytes decoded = kelv::text::decodeBase64(token);
  if (!decoded.err && kelv::text::encodeBase64(decoded.bytes).size() != token.size()) {
    fail("decoded base64 of another length", token);
  }
  for (const std::string& sealed : {decoded.bytes, token}) {
    const cfg::Bytes opened = cfg::decrypt(sealed, key);
    if (!opened.err) fail("a forged token opened", sealed);
    const std::string want =
        sealed.size() < 12 ? "malformed ciphertext" : "cipher: message authentication failed";
    if (opened.err->Text() != want) fail("an unexpected failure", opened.err->Text());
  }
}

// Sealed under a key of each size (and the installation's), opened to the same bytes;
// altering any byte of the sealed form makes it fail.
void sealAndOpen(FuzzedDataProvider& input, const std::string& plaintext) {
  const std::size_t keySizes[] = {16, 24, 32};
  const std::string key = input.ConsumeBytesAsString(keySizes[input.ConsumeIntegralInRange(0, 2)]);
  for (const std::optional<std::string_view> k :
       {std::optional<std::string_view>(key), std::optional<std::string_view>()}) {
    const cfg::Bytes sealed = cfg::encrypt(plaintext, k);
    if (sealed.err) {
      // A key shorter than asked for (the input ran out) is the one failure allowed.
      if (k && k->size() != 16 && k->size() != 24 && k->size() != 32) continue;
      fail("sealing failed", sealed.err->Text());
    }
    if (sealed.bytes.size() != 12 + plaintext.size() + 16) fail("sealed length", "");
    const cfg::Bytes opened = cfg::decrypt(sealed.bytes, k);
    if (opened.err) fail("opening failed", opened.err->Text());
    if (opened.bytes != plaintext) fail("opened to other bytes", "");
    std::string altered = sealed.bytes;
    altered[input.ConsumeIntegralInRange<std::size_t>(0, altered.size() - 1)] ^=
        static_cast<char>(1u << input.ConsumeIntegralInRange(0, 7));
    if (!cfg::decrypt(altered, k).err) fail("an altered token opened", "");
  }
}

// Address and e-mail come back as written (invalid UTF-8 replaced, as the YAML writer
// does), the token exactly.
void writeAndRead(const cfg::Config& config) {
  const std::string path = kelv::fuzz::ScratchDir() + "/written";
  if (const kelv::Err err = cfg::WriteFile(path, config)) fail("write failed", err->Text());
  const cfg::ReadResult read = cfg::ReadFile(path);
  if (read.err) fail("reading what was written failed", read.err->Text());
  if (read.config.Address != kelv::text::ValidUTF8(config.Address)) fail("address", config.Address);
  if (read.config.Email != kelv::text::ValidUTF8(config.Email)) fail("email", config.Email);
  if (read.config.Token != config.Token) fail("token", config.Token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: readContents(input.ConsumeRemainingBytesAsString()); break;
    case 1: openForged(input.ConsumeRemainingBytesAsString()); break;
    default: {
      cfg::Config config;
      config.Address = input.ConsumeRandomLengthString(256);
      config.Email = input.ConsumeRandomLengthString(256);
      config.Token = input.ConsumeRandomLengthString(256);
      sealAndOpen(input, config.Token);
      writeAndRead(config);
    }
  }
  return 0;
}
