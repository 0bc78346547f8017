// A shop folder the program did not write: journals that name other files
// or files that changed, a lock or a journal that is a link or no plain
// file, and the clean-up of temporary files, which removes only the
// program's own.

#include "store/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>

#include "store/lock.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
namespace fs = std::filesystem;
using JournalTest = StoreTest;

// Uses lstat, so for a symbolic link this is the link's own device, inode and size, not its
// target's. The cases below rely on that when they choose whose identity goes into a record. A
// failed lstat marks the test as failed but does not stop it, and the zeroed `st` then gives an
// identity of zeros.
store::FileIdentity id_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size)};
}

// Every entry under `dir`, with what it is and holds: a changed byte, a
// moved, new or missing file, or a new inode shows.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // The journal is left out because recovery is expected to remove it, which would make the
        // two snapshots differ. The name is relative to `dir`, so a file of that name in a
        // subfolder still counts.
        if (name == store::journal_file_name) continue;
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        // The inode and mode catch a file replaced by another of equal content, which the bytes
        // alone would not show.
        std::string what = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " ";
        // Links are tested first because is_regular_file follows them: a link to a plain file
        // would otherwise be recorded by its target's bytes, and a change of the link's text would
        // be lost.
        if (e.is_symlink()) {
            what += fs::read_symlink(e.path()).string();
        } else if (e.is_regular_file()) {
            // Directories and pipes get no content, just inode and mode. Opening a pipe here would
            // block until a writer came.
            what += read_bytes(e.path().string());
        }
        files[name] = what;
    }
    return files;
}

// Journals that name files outside the data files, through links, or files
// that are no longer those they were written for: nothing of them is done,
// one message names the file, and the journal goes.
TEST_F(JournalTest, JournalNamingAnythingButItsOwnFilesIsRefusedWhole) {
    // A sibling of the shop folder, named after it, so that it can be reached both by its absolute
    // path and through "../". The fixture removes only the shop folder, hence the Cleanup below,
    // whose destructor also runs when an ASSERT returns early.
    const fs::path outside = dir().parent_path() / (dir().filename().string() + "-outside");
    fs::create_directories(outside);
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup{outside};
    const std::string victim = (outside / "victim.txt").string();

    using Record = store::JournalRecord;
    struct Case {
        const char* what;
        // Called inside the loop, after the folders are refilled, because identities hold inodes
        // that do not exist before then. `named` needs only paths, so it can be built with the
        // table.
        std::function<Record()> make;  // sets up the shop, gives the record
        std::string named;             // the file the message names
    };
    // Records a size of 0 and an upper limit of 1 MiB, so the 14 bytes of the victim or the 312 of
    // zakaz.dat lie within the range. The size therefore gives no reason to refuse, and if the
    // record were applied the file would be cut to nothing, which the snapshot would show.
    const auto truncate = [](const std::string& file, store::FileIdentity id) {
        Record r;
        id.size = 0;
        r.truncations.push_back({file, id, 1u << 20, std::nullopt});
        return r;
    };
    // Both files must exist when this is called, since both identities are taken on the spot. A
    // case that wants a stale target changes it after this call.
    const auto rename = [](const std::string& temp, const std::string& target) {
        Record r;
        r.renames.push_back({temp, id_of(temp), target, id_of(target)});
        return r;
    };
    const Case cases[] = {
        {"an absolute path", [&] { return truncate(victim, id_of(victim)); }, victim},
        {"a path out of the folder",
         [&] {
             return truncate("../" + outside.filename().string() + "/victim.txt", id_of(victim));
         },
         "../" + outside.filename().string() + "/victim.txt"},
        {"a rename from outside over outside",
         [&] {
             Record r;
             r.renames.push_back({(outside / "src.txt").string(),
                                  id_of((outside / "src.txt").string()), victim, id_of(victim)});
             return r;
         },
         victim},
        {"a data file moved out",
         [&] {
             Record r;
             r.renames.push_back({"zakaz.dat", id_of("zakaz.dat"),
                                  (outside / "stolen.dat").string(), std::nullopt});
             return r;
         },
         (outside / "stolen.dat").string()},
        {"a user's file in the shop", [&] { return truncate("notes.txt", id_of("notes.txt")); },
         "notes.txt"},
        {"a data file that is a symbolic link",
         [&] {
             // The record carries the identity of the link's target, so a check that followed the
             // link would find a match. The refusal has to come from looking at the name itself.
             fs::remove("zakaz.dat");
             fs::create_symlink(victim, "zakaz.dat");
             return truncate("zakaz.dat", id_of(victim));
         },
         "zakaz.dat"},
        {"a data file that is a hard link",
         [&] {
             // Both names now share one inode, so the recorded identity fits zakaz.dat exactly.
             // What sets it apart is that the file has a second link.
             fs::remove("zakaz.dat");
             fs::create_hard_link(victim, "zakaz.dat");
             return truncate("zakaz.dat", id_of(victim));
         },
         "zakaz.dat"},
        {"a temporary file that is a hard link",
         [&] {
             fs::create_hard_link(outside / "src.txt", ".zakaz.dat.tmp-Ab12Cd");
             return rename(".zakaz.dat.tmp-Ab12Cd", "zakaz.dat");
         },
         ".zakaz.dat.tmp-Ab12Cd"},
        {"a temporary file that is a symbolic link",
         [&] {
             // Here the identity is the link's own, because id_of does not follow it. A match of
             // identity is thus not enough: the temporary file must also be a regular file.
             fs::create_symlink(outside / "src.txt", ".zakaz.dat.tmp-Ab12Cd");
             return rename(".zakaz.dat.tmp-Ab12Cd", "zakaz.dat");
         },
         ".zakaz.dat.tmp-Ab12Cd"},
        {"a temporary file of another name form",
         [&] {
             // The suffix has two characters where the accepted form has six. The name is what
             // must be refused, so the identity is left empty.
             write_bytes(".zakaz.dat.tmp-AB", "x");
             Record r;
             r.renames.push_back({".zakaz.dat.tmp-AB", {}, "zakaz.dat", id_of("zakaz.dat")});
             return r;
         },
         ".zakaz.dat.tmp-AB"},
        {"a data file replaced since (an import)",
         [&] {
             // The record is taken before the replacement, so it holds the identity of the old
             // file. The 8 new bytes would fit the size range of 0 to 1 MiB, which leaves the
             // changed identity as the reason to refuse.
             Record r = truncate("zakaz.dat", id_of("zakaz.dat"));
             EXPECT_TRUE(store::write_file_atomically("zakaz.dat", "imported", 8));
             return r;
         },
         "zakaz.dat"},
        {"a data file copied over in place, of another size",
         [&] {
             // Writing in place keeps the inode, so only the size can tell. The record allows 312
             // to 312 + 156 = 468 bytes, and the file is then 5 * 156 = 780 bytes long.
             store::FileIdentity id = id_of("zakaz.dat");
             Record r;
             r.truncations.push_back({"zakaz.dat", id, id.size + 156, std::nullopt});
             write_bytes("zakaz.dat", std::string(std::size_t{5} * 156, 'b'));
             return r;
         },
         "zakaz.dat"},
        {"a data file replaced under a pending rename",
         [&] {
             // The temporary file stays as recorded and only the target changes afterwards.
             // Applying the rename would overwrite the newer "backup" content with "new orders".
             write_bytes(".zakaz.dat.tmp-Ab12Cd", "new orders");
             Record r = rename(".zakaz.dat.tmp-Ab12Cd", "zakaz.dat");
             EXPECT_TRUE(store::write_file_atomically("zakaz.dat", "backup", 6));
             return r;
         },
         "zakaz.dat"},
        {"a close's folder outside archive/",
         [&] {
             Record r;
             // The first name is taken below archive/, so "../../x" climbs out of the shop folder.
             // The next case does the same with the last name: archive/../zakaz.dat is the data
             // file itself.
             r.archive = Record::Archive{"../../x", id_of("."), "2024-01-01"};
             return r;
         },
         "archive/../../x"},
        {"an archive over a data file",
         [&] {
             Record r;
             r.archive = Record::Archive{".close-Ab12Cd", id_of("."), "../zakaz.dat"};
             return r;
         },
         "archive/../zakaz.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases leave links and replaced files behind, so both folders are emptied before each
        // one. remove_all deletes a link and not what it points to.
        for (const auto& e : fs::directory_iterator(dir())) fs::remove_all(e.path());
        for (const auto& e : fs::directory_iterator(outside)) fs::remove_all(e.path());
        write_bytes(victim, "the user's own");
        write_bytes((outside / "src.txt").string(), "the attacker's");
        write_bytes("notes.txt", "the operator's notes");
        write_bytes("zakaz.dat", std::string(std::size_t{2} * 156, 'o'));
        // This name has the accepted form, so a start without a refused journal would remove it.
        // That it stays shows that a refusal holds back the clean-up as well.
        write_bytes(".zakaz_tovar.dat.tmp-Zz99Yy", "a killed save's leftover");
        ASSERT_TRUE(store::write_journal(c.make()));
        // Taken after make() has run, so the links and files a case sets up belong to the state
        // that recovery must leave alone.
        const auto shop_before = snapshot(dir());
        const auto outside_before = snapshot(outside);

        const store::Recovery r = store::recover_data_directory();
        EXPECT_EQ(snapshot(dir()), shop_before);
        EXPECT_EQ(snapshot(outside), outside_before);
        EXPECT_TRUE(r.failures.empty());
        EXPECT_EQ(r.truncated + r.renamed + r.temporaries, 0);
        EXPECT_NE(r.refused.find("журнал .molvaran.journal не применён"), std::string::npos)
            << r.refused;
        EXPECT_NE(r.refused.find(c.named), std::string::npos) << r.refused;
        EXPECT_FALSE(exists(store::journal_file_name));
    }
}

// A record of the store's own, for files that are still those it was
// written for, is applied; the same record once a file was replaced is not.
TEST_F(JournalTest, RecordAppliesOnlyToTheFilesItWasWrittenFor) {
    write_bytes("zakaz.dat", std::string(156, 'o'));
    write_bytes("zakaz_tovar.dat", std::string(120, 'l'));
    store::JournalRecord r;
    // Each entry gives the size to go back to, through the identity, and the largest size the
    // append could have reached: 120 up to 360 for the lines, 156 up to 312 for the orders.
    r.truncations = {{"zakaz_tovar.dat", id_of("zakaz_tovar.dat"), 360, std::nullopt},
                     {"zakaz.dat", id_of("zakaz.dat"), 312, std::nullopt}};
    ASSERT_TRUE(store::write_journal(r));
    // 120 + 100 = 220 bytes lie between 120 and 360, so the file is cut back to 120. zakaz.dat
    // still has its recorded 156 bytes and needs no cut, which is why the count below is 1.
    write_bytes("zakaz_tovar.dat", std::string(120, 'l') + std::string(100, 'n'));  // cut short
    store::Recovery done = store::recover_data_directory();
    EXPECT_EQ(done.refused, "");
    EXPECT_EQ(done.truncated, 1);
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), std::string(120, 'l'));

    // The lines file grew by more than the append could have written.
    ASSERT_TRUE(store::write_journal(r));
    // The same record can be used again because neither the cut nor write_bytes changes the inode.
    // Now 400 is above the limit of 360, so the file is left at its full length.
    write_bytes("zakaz_tovar.dat", std::string(400, 'l'));
    done = store::recover_data_directory();
    EXPECT_NE(done.refused.find("файл zakaz_tovar.dat уже не тот"), std::string::npos)
        << done.refused;
    EXPECT_EQ(read_bytes("zakaz_tovar.dat"), std::string(400, 'l'));

    // The journal of the earlier version is not applied.
    write_bytes(store::journal_file_name,
                "molvaran-journal 1\ntruncate 9:zakaz.dat 0\nend 0000000000000000\n");
    done = store::recover_data_directory();
    EXPECT_NE(done.refused.find("другой версией программы"), std::string::npos) << done.refused;
    EXPECT_EQ(read_bytes("zakaz.dat"), std::string(156, 'o'));
}

// The lock and the journal are regular files of one link in the data
// directory itself. Anything else is refused before anything is written,
// and the message names the file.
TEST_F(JournalTest, LockOrJournalThatIsNoPlainFileIsRefused) {
    const std::string victim = (dir() / "elsewhere" / "victim.txt").string();
    struct Case {
        const char* what;
        const char* file;
        std::function<void(const char*)> make;
    };
    const auto symlink = [&](const char* f) { fs::create_symlink(victim, f); };
    const auto hard_link = [&](const char* f) { fs::create_hard_link(victim, f); };
    const auto directory = [](const char* f) { fs::create_directory(f); };
    // ASSERT_EQ returns from the enclosing function, here the lambda alone, and so needs it to
    // return void. The loop goes on after a failure.
    const auto fifo = [](const char* f) { ASSERT_EQ(::mkfifo(f, 0644), 0); };
    // The target's parent folders do not exist either, so the later check for "nowhere" shows that
    // nothing was created along the link's path.
    const auto dangling = [](const char* f) { fs::create_symlink("nowhere/at/all", f); };
    const Case cases[] = {
        {"lock: symbolic link", store::lock_file_name, symlink},
        {"lock: dangling link", store::lock_file_name, dangling},
        {"lock: hard link", store::lock_file_name, hard_link},
        {"lock: directory", store::lock_file_name, directory},
        {"lock: pipe", store::lock_file_name, fifo},
        {"journal: symbolic link", store::journal_file_name, symlink},
        {"journal: hard link", store::journal_file_name, hard_link},
        {"journal: directory", store::journal_file_name, directory},
        {"journal: pipe", store::journal_file_name, fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir())) fs::remove_all(e.path());
        fs::create_directory("elsewhere");
        // The victim has to exist before make() runs, since a hard link cannot be made to a
        // missing file.
        write_bytes(victim, "the user's own");
        c.make(c.file);
        store::DirectoryLock lock;
        // The journal cases leave the lock's own name free, so acquire() must look at both names
        // before it takes the lock.
        EXPECT_EQ(lock.acquire("."), store::DirectoryLock::State::refused);
        EXPECT_NE(lock.message().find(store::absolute_directory(".") + "/" + c.file),
                  std::string::npos)
            << lock.message();
        EXPECT_NE(lock.message().find("ничего не изменив"), std::string::npos) << lock.message();
        EXPECT_EQ(read_bytes(victim), "the user's own");
        EXPECT_FALSE(exists("nowhere"));
        // A second try is refused the same way: nothing was held.
        EXPECT_EQ(lock.acquire("."), store::DirectoryLock::State::refused);
    }
}

// A journal made a hard link of another file while the program runs: the
// accepted order is not written through it, and the other file stays.
TEST_F(JournalTest, HardLinkedJournalIsNotWrittenThrough) {
    for_each_table([](auto& table) { write_bytes(table.file_name(), ""); });
    store::load_all();
    write_bytes("victim.txt", "the user's own");
    ::unlink(store::journal_file_name);
    // The name has to be free first, as create_hard_link throws if it is taken; hence the unlink
    // after load_all.
    fs::create_hard_link("victim.txt", store::journal_file_name);
    auto order = store::zeroed<store::zakaz>();
    auto line = store::zeroed<store::zakaz_tovar>();
    EXPECT_FALSE(store::append_order(order, std::span(&line, 1)));
    EXPECT_EQ(read_bytes("victim.txt"), "the user's own");
    // The order is refused before its table is touched: without a journal entry, an append cut
    // short could not be undone at the next start.
    EXPECT_EQ(read_bytes("zakaz.dat"), "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("(журнал .molvaran.journal не обычный файл с одной ссылкой)"),
              std::string::npos)
        << messages[0];
    // The save names the journal, not the tables.
    messages.clear();
    // Either an incomplete result or a message satisfies this line. The assertion on `messages`
    // further down then insists on the message.
    EXPECT_FALSE(store::save_all().complete() && messages.empty());
    EXPECT_EQ(read_bytes("victim.txt"), "the user's own");
    EXPECT_EQ(read_bytes("zakaz.dat"), "");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0],
              "не могу записать журнал .molvaran.journal: это не обычный файл с одной ссылкой");
    for (const std::string& m : messages) EXPECT_EQ(m.find("для записи"), std::string::npos) << m;
}

// The clean-up of a start removes only regular files of exactly the
// temporary files' name form, owned by this user, in the data directory
// itself. The table of cases counts the files that are not the program's.
TEST_F(JournalTest, CleanUpRemovesOnlyTheProgramsOwnTemporaryFiles) {
    fs::create_directories("real");
    fs::create_directories("sub");
    write_bytes("real/vehicles", "vehicles");
    // A data file's name that leads into another folder. The two "real/" cases below lie beside
    // its target and must stay, so the clean-up may not follow the link to find leftovers.
    fs::create_symlink("real/vehicles", "mashine.dat");
    write_bytes("outside.txt", "the user's own");
    struct Case {
        std::string path;
        std::function<void(const std::string&)> make;
        bool ours;
    };
    const auto file = [](const std::string& p) { write_bytes(p, "bytes of " + p); };
    // The accepted form is a dot, a data file's name, ".tmp-" and six letters or digits. The near
    // misses break one part each: "Ab12C" has five, "Ab12Cde" seven, "Ab1-Cd" a hyphen.
    std::vector<Case> cases = {
        {".tovar.dat.tmp-Ab12Cd", file, true},
        {".zakaz_tovar.dat.tmp-000000", file, true},
        {".tovar.dat.tmp-Ab12C", file, false},
        {".tovar.dat.tmp-Ab12Cde", file, false},
        {".tovar.dat.tmp-Ab1-Cd", file, false},
        {".tovar.dat.tmp-Ab 2Cd", file, false},
        {"tovar.dat.tmp-Ab12Cd", file, false},
        {".notes.txt.tmp-Ab12Cd", file, false},
        {".tovar.dat.tmp-Ab12Cd.bak", file, false},
        {".zakaz.dat.tmp-Dir123",
         [](const std::string& p) {
             // The name fits and only the type is wrong, as with the link and the pipe after it.
             // The file inside would show a recursive removal as lost content.
             fs::create_directory(p);
             write_bytes(p + "/inside", "the user's");
         },
         false},
        {".zakaz.dat.tmp-Link12",
         [](const std::string& p) { fs::create_symlink("outside.txt", p); }, false},
        {".zakaz.dat.tmp-Fifo12",
         [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false},
        {"real/.vehicles.tmp-Ab12Cd", file, false},
        {"real/.mashine.dat.tmp-Ab12Cd", file, false},
        {"sub/.tovar.dat.tmp-Ab12Cd", file, false},
    };
    // Giving a file to another user takes root's rights, so this case is left out of ordinary
    // runs.
    if (::geteuid() == 0) {
        cases.push_back({".product.dat.tmp-Other1",
                         [](const std::string& p) {
                             write_bytes(p, "another user's");
                             ASSERT_EQ(::chown(p.c_str(), 54321, 54321), 0);
                         },
                         false});
    }
    // All files are made first and a single recovery meets them together, so its count can be
    // compared with the whole table.
    for (const Case& c : cases) c.make(c.path);

    const store::Recovery r = store::recover_data_directory();
    int ours = 0, removed = 0, users = 0, users_removed = 0;
    for (const Case& c : cases) {
        // exists() uses lstat, so the link case is judged by the link itself and not by
        // outside.txt.
        const bool gone = !exists(c.path);
        (c.ours ? ours : users) += 1;
        (c.ours ? removed : users_removed) += gone ? 1 : 0;
        EXPECT_EQ(gone, c.ours) << c.path;
    }
    // The table marks 2 files as the program's, so the count must be 2. The other 13, or 14 as
    // root, must all remain.
    EXPECT_EQ(r.temporaries, ours);
    EXPECT_EQ(read_bytes("outside.txt"), "the user's own");
    EXPECT_EQ(read_bytes("real/vehicles"), "vehicles");
    std::printf("clean-up: %d of %d temporary files of the program removed; %d of %d other files\n",
                removed, ours, users_removed, users);
    RecordProperty("user_files_removed", users_removed);
}

}  // namespace
