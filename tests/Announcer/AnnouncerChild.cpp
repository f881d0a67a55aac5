// qf_announcer_child: the keyring and the model download in a process of
// their own, for the tests that need their own session bus (GDBus keeps one
// session connection per process) or a process to kill.
//   qf_announcer_child no-keyring           no bus, or a bus with no Secret Service
//   qf_announcer_child keyring              unlocks gnome-keyring on this session's bus, then saves and loads
//   qf_announcer_child download DIR BASE    downloads the model into DIR from BASE
// Exit status 0 when every check held; each failure is a line on stderr.
#include "Announcer/APIKeyStore.h"
#include "Announcer/Supertonic.h"
#include "Net/HttpClient.h"

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using qf::announcer::APIKeyStore;
namespace secrets = qf::secrets;

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

std::string shown(const std::optional<std::string>& key) { return key ? "\"" + *key + "\"" : "nothing"; }

int noKeyring() {
    const auto loaded = APIKeyStore::loadReportingStatus();
    check(!loaded.key && loaded.status == secrets::kNoKeyring,
          "load gave " + shown(loaded.key) + " with " + std::to_string(loaded.status));
    const auto saved = APIKeyStore::save("k-123");
    check(!saved, "save succeeded");
    if (!saved) {
        check(saved.error().message ==
                  "Couldn\u2019t save the key to the keyring (-25291). No keyring is running on this desktop.",
              "save text: " + saved.error().message);
        check(saved.error().code == secrets::kNoKeyring, "save code");
    }
    APIKeyStore::deleteKey();
    return failures ? 1 : 0;
}

// gnome-keyring-daemon reads the login password on stdin and forks its daemon.
bool unlockKeyring() {
    int in[2];
    if (pipe(in) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"gnome-keyring-daemon", "--unlock", "--components=secrets"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (rc == 0) [[maybe_unused]] auto n = write(in[1], "pw", 2);
    close(in[1]);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int keyring() {
    check(unlockKeyring(), "gnome-keyring-daemon did not start");
    check(bool(APIKeyStore::save("  k-123 \n")), "first save failed");
    auto loaded = APIKeyStore::loadReportingStatus();
    check(loaded.key == "k-123" && loaded.status == 0, "load gave " + shown(loaded.key));
    check(bool(APIKeyStore::save("k-123")), "second save failed");
    APIKeyStore::deleteKey();
    loaded = APIKeyStore::loadReportingStatus();
    check(!loaded.key && loaded.status == secrets::kItemNotFound, "one delete left " + shown(loaded.key));

    check(bool(APIKeyStore::save("k-123")), "third save failed");
    check(bool(APIKeyStore::save("   ")), "blank save failed");
    loaded = APIKeyStore::loadReportingStatus();
    check(!loaded.key && loaded.status == secrets::kItemNotFound, "blank save left " + shown(loaded.key));
    APIKeyStore::deleteKey(); // nothing there

    auto& store = secrets::SecretStore::system();
    check(store.store(APIKeyStore::service, APIKeyStore::account, APIKeyStore::label, "\xFF\xFE").ok(),
          "storing raw bytes failed");
    loaded = APIKeyStore::loadReportingStatus();
    check(!loaded.key && loaded.status == 0, "FF FE loaded as " + shown(loaded.key));
    APIKeyStore::deleteKey();
    return failures ? 1 : 0;
}

int download(const char* dir, const char* base) {
    auto http = qf::net::makeClient({});
    qf::announcer::SupertonicModelStore store(dir);
    auto r = store.download(*http, nullptr, qf::CancellationToken(), qf::announcer::SupertonicCatalog::files(), base);
    if (!r) std::fprintf(stderr, "%s\n", qf::announcer::description(r.error()).c_str());
    return r ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "no-keyring") return noKeyring();
    if (mode == "keyring") return keyring();
    if (mode == "download" && argc == 4) return download(argv[2], argv[3]);
    std::fprintf(stderr, "usage: qf_announcer_child no-keyring | keyring | download DIR BASE\n");
    return 2;
}
