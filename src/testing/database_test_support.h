// Test fixture for the store's start: a temporary home whose simulated keychain holds (or lacks)
// the store's passphrase, with helpers that read the store file's first bytes, the keychain item
// as a user would ask for it, and one column of a query.
// Thread-safety: the test's main thread only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app_handle.h"
#include "store/database.h"
#include "testing/temp_home.h"

namespace vesperly::test {

class DatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return home_.app_data_dir() / kDatabaseFileName; }

  std::string file_head(size_t n) const {
    std::ifstream in(db_path(), std::ios::binary);
    std::string head(n, '\0');
    in.read(head.data(), static_cast<std::streamsize>(n));
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
  }

  // The passphrase as the keychain holds it, asked the way a user would.
  std::optional<std::string> keychain_passphrase() const {
    auto calls_before = home_.calls().size();
    (void)calls_before;
    std::string command =
        "security find-generic-password -a db-encryption-key -s com.vesperly.desktop -w 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char buffer[256] = {};
    std::string out;
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  void put_keychain_item(const std::string& secret) const {
    std::string command = "echo 'add-generic-password -U -a db-encryption-key -s "
                          "com.vesperly.desktop -w \"" + secret + "\"' | security -i";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  static std::vector<std::string> strings(Connection& db, const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    while (true) {
      auto row = stmt->step();
      EXPECT_TRUE(row.ok()) << row.error();
      if (!row.ok() || !*row) break;
      out.push_back(stmt->column_text(0));
    }
    return out;
  }

  TempHome home_;
  AppHandle app_;
};

}  // namespace vesperly::test
