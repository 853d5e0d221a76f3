/*
 * Maps an optional help topic to one of five texts built into the program. The first word of the
 * topic is cut out with a Unicode-aware white space test and compared with a few fixed spellings;
 * whatever doesn't match gets the general text, so a lookup can't fail. Nothing is allocated or
 * changed on the way, and the returned view points at a string literal, so it stays valid for the
 * whole run.
 */
#include "cli/help.h"

namespace kelmo::cli {
namespace {

// The last line, "(255 for a code outside 0-255).", is an addition that takes the full
// stop of the line before: a remote code the system cannot carry ends the console with
// 255 (256 would read as success), and the text says so where it names that code.
constexpr std::string_view kGeneral = R"KELMO(kelmo — Kubernetes and SSH through the Kelmo app, for you and your coding agents.

kelmo talks to the running Kelmo app. The app holds the SSH keys, passwords, org certificates
and kubeconfig credentials and runs every operation itself; none of them ever reach this
command. The owner decides per host and per Kubernetes context whether agents may act (Off, Ask,
Allow). When the answer is Ask, the command waits while the owner approves or denies it in the
app, so a write can take a moment: wait for it, don't retry.

Use kelmo instead of raw ssh / kubectl / scp when:
  - the host is in the owner's Kelmo vault (list them with `kelmo ssh hosts`), or
  - the cluster is in the owner's kubeconfig and you should go through their approvals.
Read before you write: get, describe, logs and events first; apply, delete, scale, restart and
exec only when the task needs them.

COMMANDS
  kelmo status                          Is the app up, the vault unlocked, agent access on?
  kelmo ssh hosts                       Hosts in the vault you may use (label, address, access)
  kelmo ssh run <host> -- <command>     Run a command (no TTY); its exit code is kelmo's
  kelmo ssh put <local> <host>:<path>   Upload a file over SFTP
  kelmo ssh get <host>:<path> [local]   Download a file over SFTP (local `-` = stdout)
  kelmo kube contexts                   Contexts and their access levels
  kelmo kube get <kind> [name]          List or show resources (any kind, CRDs included)
  kelmo kube describe <kind> <name>     kubectl-describe style text, with events
  kelmo kube logs <pod>                 Container logs (no follow; use --tail / --since)
  kelmo kube exec <pod> -- <command>    Run a command in a container
  kelmo kube events                     Recent events, newest last
  kelmo kube apply -f <file|->          Server-side apply a manifest (YAML or JSON, multi-doc)
  kelmo kube delete <kind> <name>       Delete a resource
  kelmo kube scale <kind> <name> --replicas N
  kelmo kube restart <kind> <name>      Rolling restart (deployment, statefulset, daemonset)
  kelmo agent install|remove|status     Install this skill into Claude Code, Codex and Ridu
  kelmo help [ssh|kube|agent|exit-codes]

GLOBAL FLAGS
  --json            Machine-readable output on stdout (errors too)
  --agent <name>    Who is asking (claude, codex, muse, or any name). Detected from the
                    environment when omitted; shown to the owner in the approval prompt.

EXAMPLES
  kelmo status --json
  kelmo ssh hosts
  kelmo ssh run web-1 -- uptime
  kelmo ssh run web-1 -- 'journalctl -u nginx --since "10 min ago" | tail -50'
  kelmo ssh run db-1 -i -- 'psql -At' < query.sql
  kelmo ssh get web-1:/var/log/nginx/error.log ./error.log
  kelmo kube get pods -A
  kelmo kube get deploy -n prod -o wide --context prod-eu
  kelmo kube describe deploy/api -n prod
  kelmo kube logs api-7d9f8-x2x4z -n prod --tail 200 --since 15m
  kelmo kube apply -f k8s/api.yaml --dry-run
  kelmo kube scale deploy/api -n prod --replicas 4

Exit codes: 0 ok, 1 failed, 2 bad usage, 3 denied or turned off, 4 Kelmo unavailable,
5 vault locked, 6 not found; `ssh run` and `kube exec` exit with the remote command's code
(255 for a code outside 0-255).
)KELMO";

// The raw string is printed as it stands: line breaks and indentation are part of the output, and
// backslashes are not escapes. The text starts right after the opening parenthesis, so there is no
// blank first line, and it ends with one line feed, so a printer need not add its own. Quotes and
// parentheses may be used freely; only a closing parenthesis followed directly by KELMO and a
// quote would end it early.
constexpr std::string_view kKube = R"KELMO(kelmo kube — the owner's kubeconfig contexts, through the app. Reads (get, describe, logs,
events) and writes (apply, delete, scale, restart, exec, --show-secrets) have separate access
levels; by default reads run and writes wait for the owner's approval.

Flags (kubectl's spelling):
  --context <name>    Kube context (default: the kubeconfig's current one)
  -n, --namespace     Namespace (default: the context's, else `default`)
  -A                  All namespaces
  -l, --selector      Label selector, e.g. -l app=web,tier!=cache
  -o json|yaml|wide|name
  -c, --container     Container for logs / exec

  kelmo kube contexts
  kelmo kube get <kind> [name] [-n ns|-A] [-l sel] [-o fmt]
      <kind> is a plural, singular or short name (po, deploy, svc, cm, ing, sts, ds, no, ns,
      crd, …) or any CRD's (e.g. certificates.cert-manager.io). Secret values come back
      redacted; add --show-secrets to see them (needs write access, so it usually asks).
  kelmo kube describe <kind> <name>        also `kind/name`
  kelmo kube logs <pod> [-c c] [--tail N] [--since 5m] [-p|--previous] [--timestamps]
  kelmo kube exec <pod> [-c c] [-i] -- <command…>   No TTY; exit code is the command's.
  kelmo kube events [-n ns|-A] [--for kind/name]
  kelmo kube apply -f <file|-> [--dry-run]   Server-side apply (field manager "kelmo").
  kelmo kube delete <kind> <name>
  kelmo kube scale <kind> <name> --replicas N
  kelmo kube restart <kind> <name>

  Examples:
    kelmo kube get pods -n prod -l app=api -o wide
    kelmo kube get deploy api -n prod -o yaml
    kelmo kube describe pod/api-7d9f8-x2x4z -n prod
    kelmo kube logs api-7d9f8-x2x4z -n prod -c api --tail 100 --previous
    kelmo kube events -n prod --for deploy/api
    cat patch.yaml | kelmo kube apply -f - -n prod
    kelmo kube exec api-7d9f8-x2x4z -n prod -- env
)KELMO";

// The promise here that `ssh run` exits with the command's own code leaves out the exception for
// codes outside 0-255. That stands in kGeneral and kExitCodes, so a change to the exit code rule
// has to be made in those two texts and checked against this one and kKube.
constexpr std::string_view kSsh = R"KELMO(kelmo ssh — hosts from the owner's Kelmo vault, with their keys, jump hosts and org
certificates resolved by the app. Name a host by its label (or its address) as `ssh hosts`
prints it.

  kelmo ssh hosts [--json]
      Every host, with its address, user, jump host and your access (allow, ask, off).

  kelmo ssh run <host> [-i] -- <command…>
      Runs the command without a TTY in the remote user's shell, streams stdout and stderr,
      and exits with the command's exit code. Everything after `--` (or after the host) is the
      command; quote pipes and redirections so they run remotely. -i sends kelmo's stdin.
      Interactive programs (vim, top, sudo password prompts) won't work: use non-interactive
      flags (`top -bn1`, `sudo -n`, `systemctl --no-pager`).

  kelmo ssh put <local> <host>:<path>
  kelmo ssh get <host>:<path> [<local>|-]
      SFTP. Paths are remote paths as the login user sees them (`~` is not expanded; use
      relative paths for the home directory). One file at a time; tar folders first.

  Hosts whose key Kelmo has never seen are refused: the owner connects once in the app and
  trusts the key. Every request may wait for the owner's approval.

  Examples:
    kelmo ssh run web-1 -- df -h
    kelmo ssh run web-1 -- 'sudo -n systemctl status nginx --no-pager'
    kelmo ssh run web-1 --json -- cat /etc/os-release
    kelmo ssh put ./nginx.conf web-1:/tmp/nginx.conf
    kelmo ssh get web-1:/var/log/syslog - | tail -100
)KELMO";

// The agent names listed here (claude, codex, muse) are also given under --agent in kGeneral, so a
// change to the list touches both texts. The dash and the ellipses are not ASCII: the file must
// stay UTF-8 for them to print properly.
constexpr std::string_view kAgent = R"KELMO(kelmo agent — the Kelmo skill in your coding agents.

  kelmo agent status              Which agents are installed here and whether they have the skill
  kelmo agent install [names…]    Install or update it (claude, codex, muse; default: all found)
  kelmo agent remove [names…]     Remove it

Claude Code gets a plugin from a marketplace inside Kelmo.app; Codex gets ~/.codex/skills/kelmo;
Ridu gets it through `muse skills install`. A copy you have edited is yours: it is never updated
or removed. The app's Agents settings do the same with a click.
)KELMO";

// The last three lines stand for the one line "`ssh run` and `kube exec` exit with the
// remote command's own code.": they add that a code the system cannot carry ends with
// 255 (256 would read as success), while --json keeps the command's own number.
constexpr std::string_view kExitCodes = R"KELMO(Exit codes:
  0  ok
  1  the operation failed (the message says why)
  2  bad usage
  3  denied by the owner, or access is Off for that host or context
  4  Kelmo isn't installed or didn't start
  5  the vault is locked and wasn't unlocked in time
  6  no such host, context or resource
  `ssh run` and `kube exec` exit with the remote command's own code; a code the system
  cannot carry (outside 0-255, such as 256 or -1) exits with 255, and `--json` still gives
  the command's own number as "exit_code".
)KELMO";

// These are exactly the characters with Unicode's White_Space property, so a topic pasted with a
// no-break space (U+00A0) or an ideographic space (U+3000) still splits. Zero-width characters
// such as U+200B are not in that set and count as part of a word.
bool is_space(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Decodes one UTF-8 character at i (invalid bytes count as themselves).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    // The caller must make sure that i is below s.size(). The cast matters where char is signed: a
    // byte such as 0xC2 would otherwise be negative and pass for ASCII in the test below.
    const auto b = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b < 0x80) return b;
    // The lead byte gives the length. A continuation byte on its own (0x80 to 0xBF) falls through
    // to 1 and is returned as it is.
    int n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
    // A sequence cut off by the end of the text is not read past it: the lead byte comes back
    // alone with len still 1, so the caller steps on by one byte.
    if (n == 1 || i + static_cast<std::size_t>(n) > s.size()) return b;
    // The mask keeps the payload bits of the lead byte: 0x1f for two bytes, 0x0f for three, 0x07
    // for four. For C2 A0 that leaves 2, and the loop makes (2 << 6) | 0x20 = 0xA0, the no-break
    // space, with len 2. For E3 80 80 it leaves 3, which becomes 0x3000.
    char32_t c = b & (0x3f >> (n - 1));
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3f);
    len = static_cast<std::size_t>(n);
    return c;
}

// Returns a view into topic, so it is valid only as long as topic's characters are. For "  kube
// pods" the first loop stops at i = 2 and the second at j = 6, which gives "kube". decode_at sets
// len to at least 1, so both loops move forward on malformed bytes too.
std::string_view first_word(std::string_view topic) {
    std::size_t i = 0, len = 0;
    while (i < topic.size() && is_space(decode_at(topic, i, len))) i += len;
    std::size_t j = i;
    while (j < topic.size() && !is_space(decode_at(topic, j, len))) j += len;
    // With an empty or blank topic both indexes equal topic.size(). substr accepts that position
    // and gives an empty view instead of throwing.
    return topic.substr(i, j - i);
}

}  // namespace

// The comparison is exact and case-sensitive, so "ssh" finds its text and "SSH" gets the general
// one. Words after the first are ignored: "kube logs" gives the whole kube text.
std::string_view help_text_for(const std::optional<std::string>& topic) {
    if (!topic) return kGeneral;
    const auto w = first_word(*topic);
    // The topics offered in kGeneral's `kelmo help` line (ssh, kube, agent, exit-codes) must each
    // stay among the spellings tested here, or the advertised topic would only show the general
    // text again. The others, such as "k8s" or "exit", are extra aliases that the line doesn't
    // mention.
    if (w == "k" || w == "kube" || w == "k8s") return kKube;
    if (w == "ssh") return kSsh;
    if (w == "agent" || w == "agents") return kAgent;
    if (w == "exit" || w == "exit-codes") return kExitCodes;
    // An unknown or blank topic ends here and gets the same text as no topic. The caller can't
    // tell these cases apart from the result.
    return kGeneral;
}

}  // namespace kelmo::cli
