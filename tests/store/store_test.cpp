/*
 * Tests the capture library. Store::load_in creates the library root and its thumbs folder with
 * private modes and reads the index.json and undeleted.json lists. A list it cannot read is set
 * aside under a name beginning with the list's name and .bad-, reported on stderr, and started
 * empty. Lists reached through links are read and saved through them, and neither a FIFO nor a
 * link loop makes the load hang or fail. Saves write private files and leave no .tmp behind;
 * ordering, id lookup, the default and configured folders and maybe_present are checked last.
 */
#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace tilora {
namespace {

using testing::LibraryTest;
using testing::make_capture;
using testing::read_text;
using testing::write_text;
using testing::kBaseInstant;

// Returns the permission bits; a failed stat is reported with EXPECT because ASSERT cannot be used
// in a function that returns a value.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Collects the entries of root whose file names begin with prefix; set-aside lists carry more text
// after .bad-, so tests count them by prefix.
std::vector<std::filesystem::path> bad_files(const std::filesystem::path& root, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.path().filename().native().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

// A first load creates only the root and thumbs, both 0700. The lists are not written until a
// save, and with no Pictures folder given the default folder is the root itself.
TEST_F(LibraryTest, FirstStartCreatesRootAndThumbsOnly) {
  auto store = load();
  EXPECT_EQ(store->root(), root());
  EXPECT_TRUE(std::filesystem::is_directory(root() / "thumbs"));
  EXPECT_EQ(mode_of(root()), 0700u);
  EXPECT_EQ(mode_of(root() / "thumbs"), 0700u);
  EXPECT_EQ(store->count(), 0u);
  EXPECT_TRUE(store->list().empty());
  EXPECT_FALSE(std::filesystem::exists(root() / "index.json"));
  EXPECT_FALSE(std::filesystem::exists(root() / "pending"));
  EXPECT_EQ(store->default_dir(), root());  // no Pictures folder known
}

// An Error given in place of the data folder comes back unchanged as the load's error.
TEST_F(LibraryTest, LoadErrors) {
  auto unknown = Store::load_in(Error{"dossier de données introuvable"}, std::nullopt, std::nullopt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "dossier de données introuvable");

  // A file at the root's name fails the load, with the root's path put before the OS message.
  write_text(root(), "a file where the library root should be");
  auto blocked = Store::load_in(data(), std::nullopt, std::nullopt);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), root().native() + ": Not a directory (os error 20)");

  std::filesystem::remove(root());
  // Here the root is a folder but thumbs is a file, so creating thumbs reports that the name
  // exists.
  write_text(root() / "thumbs", "a file where the thumbnails folder should be");
  auto no_thumbs = Store::load_in(data(), std::nullopt, std::nullopt);
  ASSERT_FALSE(no_thumbs.ok());
  EXPECT_EQ(no_thumbs.error(), root().native() + ": File exists (os error 17)");
}

// A FIFO where a list file should be, or at the end of its link: the load does not block on
// it, and it is kept aside like any unreadable list.
TEST_F(LibraryTest, ListThatIsNotARegularFileIsKeptAsideWithoutBlocking) {
  std::filesystem::create_directories(root());
  // index.json is itself a FIFO, while undeleted.json is a link to a FIFO outside the library.
  ASSERT_EQ(::mkfifo((root() / "index.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((tmp_ / "elsewhere.json").c_str(), 0600), 0);
  std::filesystem::create_symlink(tmp_ / "elsewhere.json", root() / "undeleted.json");

  ::testing::internal::CaptureStderr();
  auto loading = std::async(std::launch::async, [this] { return Store::load_in(data(), std::nullopt, std::nullopt); });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Release the blocked reader so that the test can end.
    const int writer = ::open((root() / "index.json").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    loading.wait();
    (void)::testing::internal::GetCapturedStderr();
    FAIL() << "loading the library blocked on a FIFO";
  }
  auto store = loading.get();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store.ok()) << store.error();
  EXPECT_EQ((*store)->count(), 0u);
  // The FIFO at index.json was moved aside under a single .bad- name, and the message gives its
  // reason.
  EXPECT_FALSE(std::filesystem::exists(root() / "index.json"));
  EXPECT_EQ(bad_files(root(), "index.json.bad-").size(), 1u);
  EXPECT_NE(err.find("index.json illisible (pas un fichier ordinaire)"), std::string::npos) << err;
  // The FIFO the link names is not ours to move: the link goes aside, the FIFO stays.
  EXPECT_FALSE(std::filesystem::is_symlink(root() / "undeleted.json"));
  ASSERT_EQ(bad_files(root(), "undeleted.json.bad-").size(), 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(bad_files(root(), "undeleted.json.bad-").front()));
  EXPECT_TRUE(std::filesystem::is_fifo(tmp_ / "elsewhere.json"));
  EXPECT_TRUE(bad_files(tmp_.path(), "elsewhere.json.bad-").empty());
  EXPECT_NE(err.find("undeleted.json illisible (pas un fichier ordinaire)"), std::string::npos) << err;
}

// A link at a list's name that leads to something that is not a regular file of the user's: the
// load and the next save leave it exactly as it is, with its contents; only the link goes aside.
TEST_F(LibraryTest, AnUnreadableLinkedListSetsAsideTheLinkNotWhatItLeadsTo) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a folder of the user's",
       [](const std::filesystem::path& target) { write_text(target / "notes.txt", "mes notes"); },
       "Is a directory (os error 21)"},
      {"another user's file",
       [](const std::filesystem::path& target) {
         write_text(target, "not a list");
         // An ASSERT inside the lambda only returns from the lambda, so a failed chown does not
         // stop the loop.
         ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
       },
       "expected ident at line 1 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty temporary tree, so set-aside files from the previous case are
    // not counted.
    std::filesystem::remove_all(tmp_.path());
    std::filesystem::create_directories(root());
    const std::filesystem::path target = tmp_ / "dotfiles" / "somefolder";
    c.make(target);
    std::filesystem::create_symlink(target, root() / "index.json");
    const auto before = std::filesystem::status(target);

    ::testing::internal::CaptureStderr();
    auto store = load();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store->count(), 0u);
    EXPECT_NE(err.find("index.json illisible (" + c.why), std::string::npos) << err;
    ASSERT_EQ(bad_files(root(), "index.json.bad-").size(), 1u);
    EXPECT_TRUE(std::filesystem::is_symlink(bad_files(root(), "index.json.bad-").front()));

    const Capture present = real_capture("present", shots());
    {
      auto captures = store->captures().lock();
      captures->push_back(present);
      ASSERT_TRUE(store->save_index(*captures).ok());
    }
    // The save must not move or alter what the link led to: there is no .bad- copy beside it, and
    // its file type is the same as before.
    EXPECT_TRUE(bad_files(target.parent_path(), "somefolder.bad-").empty());
    EXPECT_EQ(std::filesystem::status(target).type(), before.type());
    if (std::filesystem::is_directory(target)) {
      EXPECT_EQ(read_text(target / "notes.txt"), "mes notes");
    } else {
      EXPECT_EQ(read_text(target), "not a list");
    }
    // With the link already set aside, the save writes a regular index.json, which the next load
    // reads.
    EXPECT_FALSE(std::filesystem::is_symlink(root() / "index.json"));
    EXPECT_EQ(load()->count(), 1u);
  }
}

// A dotfile manager keeps the lists as links into its own folder, through a chain of relative
// links. Each save writes the file at the chain's end, and the next start reads that file.
TEST_F(LibraryTest, LinkedListsAreReadThroughTheirLinksAsTheirSavesWriteThroughThem) {
  const std::filesystem::path dotfiles = tmp_ / "dotfiles";
  const Capture present = real_capture("present", shots());
  write_text(dotfiles / "tilora-index.json", *render_index({present}));
  std::filesystem::create_symlink("tilora-index.json", dotfiles / "index-link.json");
  std::filesystem::create_directories(root());
  // Relative links resolve from their own folder. From data/captures, ../../dotfiles names the
  // dotfiles folder under tmp_, and index-link.json there leads on to tilora-index.json beside it.
  std::filesystem::create_symlink("../../dotfiles/index-link.json", root() / "index.json");
  Undeleted stuck{tmp_ / "stuck.png", to_local(kBaseInstant, 0)};
  write_text(dotfiles / "undeleted.json", *render_undeleted({stuck}));
  std::filesystem::create_symlink(dotfiles / "undeleted.json", root() / "undeleted.json");

  ::testing::internal::CaptureStderr();
  auto store = load();
  // An empty stderr shows that neither linked list was reported unreadable.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(store->count(), 1u);
  EXPECT_EQ(store->get("present")->path, present.path);
  ASSERT_EQ(store->undeleted().lock()->size(), 1u);
  EXPECT_TRUE(bad_files(root(), "index.json.bad-").empty());

  // A second capture saved, then a restart: both are there, and the links still stand.
  const Capture second = real_capture("second", shots(), kBaseInstant + 60);
  {
    auto captures = store->captures().lock();
    captures->push_back(second);
    ASSERT_TRUE(store->save_index(*captures).ok());
  }
  // Both links in the chain remain links after the save.
  EXPECT_TRUE(std::filesystem::is_symlink(root() / "index.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(dotfiles / "index-link.json"));
  EXPECT_EQ(load()->count(), 2u);
}

// The ends of a link that the save can write but the load cannot read: a dangling link is a
// list not written yet; a loop, which no save could write through either, goes aside.
TEST_F(LibraryTest, ListLinksThatLeadNowhere) {
  std::filesystem::create_directories(root());
  // A link whose target does not exist yet loads silently as an empty list, like a missing file.
  std::filesystem::create_symlink(tmp_ / "dotfiles/tilora-index.json", root() / "index.json");
  ::testing::internal::CaptureStderr();
  auto store = load();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(store->count(), 0u);
  // The target's folder is created so that the save can write the new file through the dangling
  // link.
  std::filesystem::create_directories(tmp_ / "dotfiles");
  const Capture present = real_capture("present", shots());
  {
    auto captures = store->captures().lock();
    captures->push_back(present);
    ASSERT_TRUE(store->save_index(*captures).ok());
  }
  EXPECT_TRUE(std::filesystem::is_symlink(root() / "index.json"));
  EXPECT_EQ(load()->count(), 1u);

  std::filesystem::remove(root() / "index.json");
  // A link naming itself cannot be read, so the link is set aside, while the load still succeeds
  // with an empty list.
  std::filesystem::create_symlink("index.json", root() / "index.json");
  ::testing::internal::CaptureStderr();
  store = load();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(store->count(), 0u);
  EXPECT_NE(err.find("index.json illisible (Too many levels of symbolic links (os error 40))"), std::string::npos)
      << err;
  EXPECT_EQ(bad_files(root(), "index.json.bad-").size(), 1u);
  {
    auto captures = store->captures().lock();
    // Saving the empty list then writes a regular index.json in the link's place.
    ASSERT_TRUE(store->save_index(*captures).ok());
  }
  EXPECT_FALSE(std::filesystem::is_symlink(root() / "index.json"));
}

TEST_F(LibraryTest, LoadUsesThePerUserDataFolder) {
  testing::ScopedEnv home("HOME", tmp_.path().native());
  testing::ScopedEnv data_home("XDG_DATA_HOME", (tmp_ / "xdg-data").native());
  testing::ScopedEnv config_home("XDG_CONFIG_HOME", (tmp_ / "xdg-config").native());
  // user-dirs.dirs gives the Pictures folder as $HOME/Images, so with HOME at tmp_ the default
  // folder becomes tmp_/Images/Tilora. The root comes from XDG_DATA_HOME plus the application
  // folder and captures.
  write_text(tmp_ / "xdg-config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Images\"\n");
  auto store = Store::load(std::nullopt);
  ASSERT_TRUE(store.ok());
  EXPECT_EQ((*store)->root(), tmp_ / "xdg-data/ch.tilora.app/captures");
  EXPECT_EQ((*store)->default_dir(), tmp_ / "Images/Tilora");
}

TEST_F(LibraryTest, UnreadableListsStartEmptyAndAreKeptAside) {
  struct Case {
    std::string index;
    std::string undeleted;
  };
  // Each case spoils both lists: an object where an array is expected, bytes ahead of the array, a
  // record with only an id, an entry with only a path, text after the array, and an empty file.
  const Case cases[] = {
      {"{}", "[{\"path\":\"/a\"}]"},
      {"\xEF\xBB\xBF[]", "[] trailing"},
      {"[{\"id\":\"x\"}]", ""},
  };
  for (const Case& c : cases) {
    // Removing the root between cases clears the .bad- files left by the previous case.
    std::filesystem::remove_all(root());
    write_text(root() / "index.json", c.index);
    write_text(root() / "undeleted.json", c.undeleted);
    ::testing::internal::CaptureStderr();
    auto store = load();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store->count(), 0u);
    EXPECT_TRUE(store->undeleted().lock()->empty());
    EXPECT_FALSE(std::filesystem::exists(root() / "index.json"));
    auto kept = bad_files(root(), "index.json.bad-");
    ASSERT_EQ(kept.size(), 1u);
    // The set-aside copy keeps the original bytes.
    EXPECT_EQ(read_text(kept[0]), c.index);
    ASSERT_EQ(bad_files(root(), "undeleted.json.bad-").size(), 1u);
    EXPECT_NE(err.find("[tilora] index.json illisible"), std::string::npos) << err;
    EXPECT_NE(err.find("[tilora] undeleted.json illisible"), std::string::npos) << err;
  }
}

TEST_F(LibraryTest, MissingListsAreSilent) {
  ::testing::internal::CaptureStderr();
  auto store = load();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LibraryTest, LoadDropsOnlyRecordsKnownToBeGone) {
  // deleted lies in shots, which holds the file of present, so its folder exists without its file,
  // and it is the one record dropped. The folder of unplugged is absent and bare has no folder
  // part, so both are kept.
  const Capture present = real_capture("present", shots());
  const Capture deleted = make_capture("deleted", shots());  // folder has files, file missing
  const Capture unplugged = make_capture("unplugged", tmp_ / "no-drive/Tilora");
  const Capture bare = make_capture("bare", "");
  write_index({present, deleted, unplugged, bare});

  auto store = load();
  std::vector<std::string> ids;
  for (const Capture& c : *store->captures().lock()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"present", "unplugged", "bare"}));
  // The file itself is rewritten only by the next save.
  EXPECT_NE(read_text(root() / "index.json").find("\"deleted\""), std::string::npos);
}

TEST_F(LibraryTest, ConfiguredFolderNamingTheDefaultIsNone) {
  const std::filesystem::path pictures = tmp_ / "Pictures";
  std::filesystem::create_directories(pictures / "Tilora");
  std::filesystem::create_directory_symlink(pictures / "Tilora", tmp_ / "alias");
  struct Case {
    std::optional<std::filesystem::path> configured;
    std::optional<std::filesystem::path> expected;
  };
  // A configured folder that names the default, whether as the same path, with a trailing slash or
  // through a directory link, is kept as none. A different folder is kept, even one that does not
  // exist.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {pictures / "Tilora", std::nullopt},
      {(pictures / "Tilora").native() + "/", std::nullopt},
      {tmp_ / "alias", std::nullopt},
      {tmp_ / "elsewhere", tmp_ / "elsewhere"},
  };
  for (const Case& c : cases) {
    auto store = load(c.configured, pictures);
    EXPECT_EQ(store->default_dir(), pictures / "Tilora");
    EXPECT_EQ(*store->configured_dir().lock(), c.expected);
  }
}

TEST_F(LibraryTest, UndeletedEntriesLoadUnchecked) {
  std::filesystem::create_directories(root());
  // An entry whose path lies under a missing folder is still loaded as written.
  write_text(root() / "undeleted.json", *render_undeleted({Undeleted{"/gone/away.png", to_local(kBaseInstant, 0)}}));
  auto store = load();
  ASSERT_EQ(store->undeleted().lock()->size(), 1u);
  EXPECT_EQ(store->undeleted().lock()->front().path, "/gone/away.png");
}

TEST_F(LibraryTest, ListIsNewestFirstByInstantWithTiesInIndexOrder) {
  testing::ScopedEnv tz("TZ", "Europe/Paris");
  Capture a = make_capture("a", "/x", kBaseInstant);
  Capture b = make_capture("b", "/x", kBaseInstant + 10);
  Capture tie1 = make_capture("tie1", "/x", kBaseInstant + 5);
  Capture tie2 = make_capture("tie2", "/x", kBaseInstant + 5);
  // 10:15+02:00 is an hour before 10:15+01:00: instants sort, not wall clocks.
  write_index({a, b, tie1, tie2});
  auto store = load();
  // a is first in index order. Its new instant, 10:15Z, is an hour after kBaseInstant, so list
  // puts it first. Next comes b at +10 s, then tie1 and tie2, which share +5 s and keep their
  // index order.
  store->captures().lock()->at(0).created = *parse_rfc3339("2025-03-01T12:15:00+02:00");  // 10:15Z
  std::vector<std::string> order;
  for (const Capture& c : store->list()) order.push_back(c.id);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "tie1", "tie2"}));
  EXPECT_EQ(store->count(), 4u);
}

TEST_F(LibraryTest, GetMatchesIdsExactly) {
  // Two ids that differ only in case are both kept; lookup matches neither a different case nor a
  // prefix.
  write_index({make_capture("Tilora-1", "/x"), make_capture("tilora-1", "/x")});
  auto store = load();
  ASSERT_TRUE(store->get("tilora-1").has_value());
  EXPECT_EQ(store->get("tilora-1")->id, "tilora-1");
  EXPECT_FALSE(store->get("TILORA-1").has_value());
  EXPECT_FALSE(store->get("tilora-").has_value());
}

TEST_F(LibraryTest, SaveIndexWritesPrivatelyAndRoundTrips) {
  auto store = load();
  // An empty list is saved as [] with no newline, and the file is private.
  ASSERT_TRUE(store->save_index({}).ok());
  EXPECT_EQ(read_text(root() / "index.json"), "[]");
  EXPECT_EQ(mode_of(root() / "index.json"), 0600u);

  std::vector<Capture> records = {make_capture("one", "/x"), make_capture("two", "/y")};
  // Annotation keys given as b then a are saved with a before b, and a reload followed by a save
  // gives the same bytes.
  records[1].annotations = *json::parse(R"({"b":1,"a":2})");
  ASSERT_TRUE(store->save_index(records).ok());
  EXPECT_FALSE(std::filesystem::exists(root() / "index.json.tmp"));
  const std::string saved = read_text(root() / "index.json");
  auto again = load();
  ASSERT_EQ(again->count(), 2u);
  ASSERT_TRUE(again->save_index(*again->captures().lock()).ok());
  EXPECT_EQ(read_text(root() / "index.json"), saved);
  EXPECT_LT(saved.find("\"a\": 2"), saved.find("\"b\": 1"));
}

TEST_F(LibraryTest, FailedSaveLeavesThePreviousIndex) {
  auto store = load();
  ASSERT_TRUE(store->save_index({make_capture("kept", "/x")}).ok());
  // A folder at the temporary file's name makes the write fail, and the earlier index with its one
  // record must still load.
  std::filesystem::create_directory(root() / "index.json.tmp");  // the temporary file cannot be written
  Status s = store->save_index({});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Is a directory (os error 21)");
  EXPECT_EQ(load()->count(), 1u);

  std::filesystem::remove(root() / "index.json.tmp");
  std::vector<Capture> bad = {make_capture("bad", "/x")};
  // A path byte that is not valid UTF-8 fails the rendering, and no temporary file is left.
  bad[0].path = "/x/\xff.png";
  EXPECT_EQ(store->save_index(bad).error(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(std::filesystem::exists(root() / "index.json.tmp"));
}

TEST_F(LibraryTest, SaveUndeletedIsDurableAndSilentOnFailure) {
  auto store = load();
  store->save_undeleted({Undeleted{"/a.png", to_local(kBaseInstant, 0)}});
  EXPECT_EQ(mode_of(root() / "undeleted.json"), 0600u);
  EXPECT_EQ(parse_undeleted(read_text(root() / "undeleted.json"))->size(), 1u);
  // save_undeleted returns nothing; a folder at its temporary name makes the write fail, and the
  // earlier file with its one entry stays.
  std::filesystem::create_directory(root() / "undeleted.json.tmp");
  store->save_undeleted({});  // dropped failure
  EXPECT_EQ(parse_undeleted(read_text(root() / "undeleted.json"))->size(), 1u);
}

TEST(MaybePresent, FalseOnlyWhenTheFolderExistsWithoutTheFile) {
  testing::TempDir tmp;
  write_text(tmp / "f.png", "x");
  write_text(tmp / "file", "x");
  // maybe_present is false only when the folder exists and lacks the file; a missing folder, a
  // file in the folder's place, or the root itself all count as possibly present.
  EXPECT_TRUE(maybe_present(tmp / "f.png"));
  EXPECT_FALSE(maybe_present(tmp / "g.png"));
  EXPECT_TRUE(maybe_present(tmp / "missing/g.png"));
  EXPECT_TRUE(maybe_present(tmp / "file/g.png"));  // the "folder" is a file
  EXPECT_TRUE(maybe_present("/"));
}

}  // namespace
}  // namespace tilora
