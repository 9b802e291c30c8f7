// asset_embedder: the build step that turns the web interface's build output into a C++ source
// of Brotli-compressed files and the SHA-256 hashes of its scripts (and of each page's inline
// scripts and styles). It refuses output that is missing or older than the interface's sources,
// so a program never embeds a stale interface.
// Usage: asset_embedder --dist DIR --out FILE.cc --symbol NAME [--stale-check DIR]...
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "asset_embedder: %s\n", message.c_str());
  return 1;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), written) + "'";
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The bodies of <script> elements without a src attribute and of <style> elements.
std::vector<std::string> inline_blocks(const std::string& html) {
  std::vector<std::string> blocks;
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string tag : {"script", "style"}) {
    size_t at = 0;
    while ((at = lower.find("<" + tag, at)) != std::string::npos) {
      const size_t open_end = lower.find('>', at);
      if (open_end == std::string::npos) break;
      const std::string open = lower.substr(at, open_end - at);
      const size_t close = lower.find("</" + tag, open_end);
      if (close == std::string::npos) break;
      const bool external = tag == "script" && open.find(" src") != std::string::npos;
      const std::string body = html.substr(open_end + 1, close - open_end - 1);
      if (!external && !body.empty()) blocks.push_back(body);
      at = close;
    }
  }
  return blocks;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, out;
  std::string symbol;
  std::vector<fs::path> stale_checks;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--dist") dist = argv[i + 1];
    else if (flag == "--out") out = argv[i + 1];
    else if (flag == "--symbol") symbol = argv[i + 1];
    else if (flag == "--stale-check") stale_checks.emplace_back(argv[i + 1]);
    else return fail("unknown argument " + flag);
  }
  if (dist.empty() || out.empty() || symbol.empty()) {
    return fail("usage: asset_embedder --dist DIR --out FILE.cc --symbol NAME [--stale-check DIR]...");
  }
  const fs::path index = dist / "index.html";
  std::error_code ec;
  if (!fs::is_regular_file(index, ec)) {
    return fail("web interface build output missing: " + index.string() +
                " does not exist (run `npm ci && npm run build` in web/)");
  }
  const auto built_at = fs::last_write_time(index, ec);
  for (const fs::path& root : stale_checks) {
    if (!fs::is_directory(root, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (it->is_directory() && (name == "node_modules" || name == "dist" || name[0] == '.')) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && fs::last_write_time(it->path(), ec) > built_at) {
        return fail("web interface build output is stale: " + it->path().string() +
                    " is newer than " + index.string() + " (run `npm run build` in web/)");
      }
    }
  }

  std::vector<fs::path> files;
  for (auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::ostringstream src;
  src << "// Generated by asset_embedder from " << dist.string() << "; do not edit.\n"
      << "#include \"shell/embedded_asset_data.h\"\n\nnamespace vesperly {\nnamespace {\n\n";
  std::vector<std::string> entries, script_hashes, pages;
  size_t n = 0;
  for (const fs::path& file : files) {
    const std::string key = "/" + fs::relative(file, dist).generic_string();
    const std::string bytes = read_all(file);
    const std::string packed = compress(bytes);
    if (packed.empty() && !bytes.empty()) return fail("brotli failed on " + file.string());
    src << "const uint8_t kAsset" << n << "[] = {";
    for (size_t i = 0; i < packed.size(); ++i) {
      if (i % 24 == 0) src << "\n";
      src << static_cast<unsigned>(static_cast<unsigned char>(packed[i])) << ",";
    }
    if (packed.empty()) src << "0";
    src << "};\n";
    entries.push_back("{" + quoted(key) + ", kAsset" + std::to_string(n) + ", " +
                      std::to_string(packed.size()) + ", " + std::to_string(bytes.size()) + "}");
    if (ends_with(key, ".js") || ends_with(key, ".mjs")) script_hashes.push_back(sha256_source(bytes));
    if (ends_with(key, ".html")) {
      std::vector<std::string> own;
      for (const std::string& block : inline_blocks(bytes)) own.push_back(sha256_source(block));
      const std::string name = "kPage" + std::to_string(pages.size());
      if (own.empty()) {
        pages.push_back("{" + quoted(key) + ", nullptr, 0}");
      } else {
        src << "const char* const " << name << "[] = {";
        for (const std::string& h : own) src << quoted(h) << ",";
        src << "};\n";
        pages.push_back("{" + quoted(key) + ", " + name + ", " + std::to_string(own.size()) + "}");
      }
    }
    ++n;
  }
  src << "\nconst EmbeddedAssetEntry kAssets[] = {\n";
  for (const std::string& e : entries) src << "    " << e << ",\n";
  src << "};\n\nconst char* const kScriptHashes[] = {\n";
  for (const std::string& h : script_hashes) src << "    " << quoted(h) << ",\n";
  if (script_hashes.empty()) src << "    nullptr,\n";
  src << "};\n\nconst EmbeddedPageHashes kPages[] = {\n";
  for (const std::string& p : pages) src << "    " << p << ",\n";
  src << "};\n\n}  // namespace\n\nconst EmbeddedAssetData& " << symbol << "() {\n"
      << "  static constexpr EmbeddedAssetData kData{kAssets, " << entries.size() << ", kScriptHashes, "
      << script_hashes.size() << ", kPages, " << pages.size() << "};\n  return kData;\n}\n\n"
      << "}  // namespace vesperly\n";

  // Unchanged output keeps its time stamp, so an unchanged interface relinks nothing.
  if (fs::exists(out, ec) && read_all(out) == src.str()) return 0;
  const fs::path tmp = out.string() + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << src.str();
    if (!o) return fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, out, ec);
  if (ec) return fail("cannot write " + out.string() + ": " + ec.message());
  return 0;
}
