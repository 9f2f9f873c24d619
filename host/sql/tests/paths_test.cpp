// Where databases are placed: names that stay in the configuration folder are
// accepted, anything that could reach another folder is refused.
#include "database_path.hpp"
#include "sql_fixture.hpp"

#include <cstdlib>

namespace tillwise::sql::testing {
namespace {

TEST(database_path_test, plain_file_names_resolve_inside_the_folder) {
  const std::filesystem::path dir = "/cfg/com.norvalinks.tillwise";
  // Dots are refused only when they make up the whole name: "a..b.db" passes here, while "." and
  // ".." are in the refused list of the next test. No extension is needed either, as "x" shows.
  for (const char *name : {"tillwise.db", "shop 2.db", "a..b.db", "x", ".hidden.db"}) {
    const auto r = detail::resolve_database_path(dir, std::string("sqlite:") + name);
    ASSERT_TRUE(r.ok) << name << ": " << r.error;
    EXPECT_EQ(r.file, dir / name);
  }
}

TEST(database_path_test, names_that_could_leave_the_folder_are_refused) {
  // 256 characters after the scheme is too long for a name. The string is a named local because
  // the loop's list holds only a pointer into it.
  const std::string too_long = "sqlite:" + std::string(256, 'a');
  // Each entry reaches another place by a different route: an empty name, the folder itself, its
  // parent, separators of either kind, a drive prefix. "sqlite::memory:" leaves ":memory:",
  // SQLite's name for a database without a file, and the newline stands for control characters.
  for (const std::string connection :
       {"sqlite:", "sqlite:.", "sqlite:..", "sqlite:../tillwise.db", "sqlite:/etc/passwd", "sqlite:sub/x.db",
        "sqlite:..\\x.db", "sqlite:C:x.db", "sqlite::memory:", "sqlite:x\n.db", too_long.c_str()}) {
    const auto r = detail::resolve_database_path("/cfg", connection);
    EXPECT_FALSE(r.ok) << connection;
    // rfind with position 0 tests for a prefix, since the rest of the message depends on the
    // reason.
    EXPECT_EQ(r.error.rfind("invalid database file name", 0), 0U) << r.error;
  }
}

TEST(database_path_test, another_databases_side_files_are_refused_as_names) {
  // The suffix is matched without regard to case, and "-shm" shows that nothing need stand before
  // it.
  const std::pair<const char *, const char *> refused[] = {
      {"tillwise.db-wal", "write-ahead log"},      {"tillwise.db-shm", "shared-memory"},
      {"tillwise.db-journal", "rollback journal"}, {"TILLWISE.DB-WAL", "write-ahead log"},
      {"x-Journal", "rollback journal"},           {"-shm", "shared-memory"},
  };
  for (const auto &[name, kind] : refused) {
    const auto r = detail::resolve_database_path("/cfg", std::string("sqlite:") + name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.error, "invalid database file name \"" + std::string(name) +
                           "\": the name is that of another database's " + kind + " file");
  }
  // Only a suffix at the very end counts: "x-walnut" goes on after "-wal", "wal" has no hyphen,
  // and "x.db-wal.db" ends in ".db".
  for (const char *name : {"tillwise-wal.db", "wal", "journal.db", "x-walnut", "shm-2.db", "x.db-wal.db"}) {
    EXPECT_TRUE(detail::resolve_database_path("/cfg", std::string("sqlite:") + name).ok) << name;
  }
}

TEST(database_path_test, loading_a_side_file_leaves_it_untouched) {
  temp_folder root;
  plugin p(root.path());
  ASSERT_TRUE(p.invoke_sync("plugin:sql|load", R"({"db":"sqlite:tillwise.db"})").ok);
  // A failed ASSERT inside the lambda returns from the lambda only, so the test is marked failed
  // but carries on with the next statement.
  const auto run = [&](const char *query) {
    const reply r =
        p.invoke_sync("plugin:sql|select", json{{"db", db_name}, {"query", query}, {"values", json::array()}}.dump());
    ASSERT_TRUE(r.ok) << query << ": " << r.error;
  };
  // WAL mode has to come before the writes, so that they land in the "-wal" file. That file stays
  // on disk while the plug-in keeps its connection open.
  run("PRAGMA journal_mode = WAL");
  run("CREATE TABLE t (x)");
  run("INSERT INTO t VALUES (1)");
  const auto wal = root.path() / "tillwise.db-wal";
  // file_size throws on a missing file, so the test stops here first.
  ASSERT_TRUE(std::filesystem::exists(wal));
  const auto size = std::filesystem::file_size(wal);
  const reply refused = p.invoke_sync("plugin:sql|load", R"({"db":"sqlite:tillwise.db-wal"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "invalid database file name \"tillwise.db-wal\": the name is that of another "
                           "database's write-ahead log file");
  EXPECT_EQ(std::filesystem::file_size(wal), size);
  // A database opened under the refused name would keep its own log under this name.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "tillwise.db-wal-wal"));
}

TEST(database_path_test, other_schemes_are_refused) {
  // The scheme is case-sensitive and required, and an empty string counts as a missing scheme, not
  // as an invalid file name.
  for (const char *connection : {"tillwise.db", "postgres://localhost/x", "SQLITE:x.db", ""}) {
    const auto r = detail::resolve_database_path("/cfg", connection);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("unsupported connection string: ", 0), 0U) << r.error;
  }
}

TEST(database_path_test, load_creates_the_folder_and_refuses_escapes) {
  temp_folder root;
  // Neither of the two lower levels exists yet, so load has to create the parents as well.
  const auto config = root.path() / "nested" / "com.norvalinks.tillwise";
  plugin p(config);
  const reply loaded = p.invoke_sync("plugin:sql|load", R"({"db":"sqlite:tillwise.db"})");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_TRUE(std::filesystem::exists(config / "tillwise.db"));

  const reply refused = p.invoke_sync("plugin:sql|load", R"({"db":"sqlite:../escape.db"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "invalid database file name \"../escape.db\": the name must not contain '/', '\\' or ':'");
  // From the configuration folder, "../escape.db" would land here, in "nested".
  EXPECT_FALSE(std::filesystem::exists(config.parent_path() / "escape.db"));
}

TEST(default_config_dir_test, follows_xdg_config_home_then_home) {
  const char *saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied before the first setenv, which may invalidate the pointer getenv returned. Afterwards
  // the pointer is only compared with null, to tell an unset variable from an empty one.
  const std::string xdg_value = saved_xdg != nullptr ? saved_xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(default_config_dir("com.norvalinks.tillwise"), std::filesystem::path("/xdg/com.norvalinks.tillwise"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
  const char *home = std::getenv("HOME");
  // Without a usable HOME there is no expected path to compare with, so the fallback is not
  // checked.
  if (home != nullptr && *home != '\0') {
    EXPECT_EQ(default_config_dir("com.norvalinks.tillwise"),
              std::filesystem::path(home) / ".config" / "com.norvalinks.tillwise");
  }
  // The environment belongs to the whole process, so later tests must find it as it was. The
  // checks above are EXPECTs, so a failing one still reaches this point.
  if (saved_xdg != nullptr)
    ::setenv("XDG_CONFIG_HOME", xdg_value.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tillwise::sql::testing
