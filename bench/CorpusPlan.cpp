/*
 * Turns the options into a complete list of files before anything is written. After naming the
 * projects in a fixed order, one stream seeded from the options draws Claude main logs, with
 * resumed sessions and sub-agent logs, until about half the size. It then draws Codex rollouts for
 * the rest, and the Claude paths are filled in last. Since every draw comes from the same stream,
 * changing the order of any draw changes every file after it. Each file also carries its own seed,
 * so its writer can reproduce its bytes alone.
 */
#include "CorpusPlan.h"

#include "BenchRandom.h"
#include "CorpusOutput.h"

#include <algorithm>
#include <cstdio>

namespace tb::bench {

namespace {

constexpr std::string_view projectWords[] = {
    "billing", "atlas", "harbor", "ledger",  "orbit",   "quartz",  "sparrow", "tundra", "vertex", "willow",
    "cobalt",  "ember", "falcon", "glacier", "juniper", "kestrel", "lumen",   "mosaic", "nimbus", "onyx",
};
constexpr std::string_view projectSuffixes[] = {"api",   "web", "cli", "service",
                                                "infra", "app", "lib", "tools"};
constexpr std::string_view projectGroups[] = {"src", "work", "projects", "code/github.com/acme"};

constexpr std::int64_t dayMs = 86400000;
// A writer stops at the first turn boundary past its target, about this much later.
constexpr std::uint64_t expectedOvershoot = 12000;

// Replaces every slash and dot with a dash, so /home/dev/work/atlas-web becomes
// -home-dev-work-atlas-web.
std::string claudeFolderFor(const std::string& cwd) {
    std::string folder = cwd;
    for (char& c : folder) {
        if (c == '/' || c == '.') {
            c = '-';
        }
    }
    return folder;
}

// Most work happens in the day, some late at night.
std::int64_t startOfWork(BenchRandom& random, std::int64_t day) {
    // 85% of sessions draw their hour from 8 to 19, the rest from 0 to 23; a random offset within
    // that hour follows.
    const std::int64_t hour = random.chance(0.85) ? random.between(8, 19) : random.between(0, 23);
    return day * dayMs + hour * 3600000 + random.between(0, 3599999);
}

std::uint64_t sessionBytes(BenchRandom& random, std::uint64_t budget) {
    // Many small sessions and a tail of long ones, about 195 KB on average, so a
    // 500 MB corpus holds about 2,500 files.
    std::uint64_t size = random.chance(0.02)
                             ? static_cast<std::uint64_t>(random.logUniform(1000000, 10000000))
                             : static_cast<std::uint64_t>(random.logUniform(4000, 600000));
    // Capped at a twentieth of the whole corpus but never below 4000 bytes. For 50 MB the cap is
    // 2,500,000, so a drawn 10 MB session shrinks to 2.5 MB; for 1 MB the cap is 50,000.
    return std::min(size, std::max<std::uint64_t>(budget / 20, 4000));
}

std::string rolloutPath(const CorpusFile& file, bool archived) {
    char stamp[24];
    formatTimestamp(file.startMs, stamp);
    // rollout-2025-06-01T09-00-05-<uuid>.jsonl under sessions/2025/06/01/
    std::string name = "rollout-";
    // The name takes the date and the time to the second from the stamp, with dashes in place of
    // the colons.
    name.append(stamp, 10);
    name += 'T';
    name.append(stamp + 11, 2);
    name += '-';
    name.append(stamp + 14, 2);
    name += '-';
    name.append(stamp + 17, 2);
    name += '-';
    name += file.sessionId;
    name += ".jsonl";
    if (archived) {
        return ".codex/archived_sessions/" + name;
    }
    // Unarchived rollouts sit in a folder per start day.
    std::string folder = ".codex/sessions/";
    folder.append(stamp, 4);
    folder += '/';
    folder.append(stamp + 5, 2);
    folder += '/';
    folder.append(stamp + 8, 2);
    return folder + "/" + name;
}

} // namespace

std::string randomUuid(std::uint64_t high, std::uint64_t low) {
    // Sets the version nibble to 4 and the top two bits of the low half to the standard variant,
    // so the text reads as a version-4 UUID.
    high = (high & ~0xf000ULL) | 0x4000ULL;
    low = (low & ~(3ULL << 62)) | (2ULL << 62);
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0xffff),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

std::string timeOrderedUuid(std::int64_t epochMs, std::uint64_t random) {
    // Only the low 48 bits of the time are kept. The literal 7 marks the version, 0x8000 sets the
    // variant, and the remaining fields come from shifted slices of the random value.
    const auto ms = static_cast<std::uint64_t>(epochMs) & 0xffffffffffffULL;
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-7%03x-%04x-%012llx", static_cast<unsigned>(ms >> 16),
                  static_cast<unsigned>(ms & 0xffff), static_cast<unsigned>(random & 0xfff),
                  static_cast<unsigned>(0x8000 | ((random >> 12) & 0x3fff)),
                  static_cast<unsigned long long>((random >> 16) & 0xffffffffffffULL));
    return text;
}

CorpusPlan CorpusPlan::make(const CorpusOptions& options) {
    CorpusPlan plan;
    plan.options = options;
    BenchRandom random(BenchRandom::mix(options.seed, 0x91a7));

    // A sizeMB of 0 is treated as 1. For 50 MB the total is 50,000,000 bytes, with 13 projects
    // over 42 days.
    const std::uint64_t total = std::max<std::uint64_t>(options.sizeMB, 1) * 1000000;
    const std::size_t projectCount = std::min<std::size_t>(8 + options.sizeMB / 10, 240);
    const std::int64_t days = std::min<std::int64_t>(30 + static_cast<std::int64_t>(options.sizeMB) / 4, 540);
    for (std::size_t i = 0; i < projectCount; ++i) {
        CorpusProject project;
        project.name =
            std::string(projectWords[i % std::size(projectWords)]) + "-" +
            std::string(projectSuffixes[(i / std::size(projectWords)) % std::size(projectSuffixes)]);
        // Word and suffix pairs repeat after 20 × 8 = 160 projects, so from there on the index is
        // appended to keep names unique. For example, project 21 is atlas-web under
        // /home/dev/work.
        if (i >= std::size(projectWords) * std::size(projectSuffixes)) {
            project.name += "-" + std::to_string(i);
        }
        project.cwd =
            "/home/dev/" + std::string(projectGroups[i % std::size(projectGroups)]) + "/" + project.name;
        project.claudeFolder = claudeFolderFor(project.cwd);
        plan.projects.push_back(std::move(project));
    }
    // endDay minus days, plus a draw between 1 and days.
    const auto dayOfSession = [&] {
        return options.endDay - days + random.between(1, days);
    };

    // Claude Code: main logs, their sub-agent logs, and resumed sessions.
    std::vector<int> claudeMains;
    std::uint64_t claudeBytes = 0;
    // Each file counts its target plus the expected overshoot, so the estimate includes the bytes
    // the writers add past each target.
    while (claudeBytes < total / 2) {
        CorpusFile file;
        file.kind = CorpusFileKind::claudeMain;
        file.seed = random.next();
        file.targetBytes = sessionBytes(random, total);
        file.project = random.skewed(projectCount);
        file.startMs = startOfWork(random, dayOfSession());
        file.sessionId = randomUuid(random.next(), random.next());
        file.claudeRoot = random.chance(0.06) ? 1 : 0;
        // Resumed logs are added to claudeMains too, so a later log may resume a resumed one. The
        // first main can never be a resume, since the list is still empty then.
        if (!claudeMains.empty() && random.chance(0.08)) {
            // Resuming copies the start of an earlier conversation into a new log.
            const int earlier = claudeMains[random.next() % claudeMains.size()];
            file.related = earlier;
            file.project = plan.files[static_cast<std::size_t>(earlier)].project;
            file.claudeRoot = plan.files[static_cast<std::size_t>(earlier)].claudeRoot;
            file.startMs =
                plan.files[static_cast<std::size_t>(earlier)].startMs + random.between(1, 72) * 3600000;
        }
        const int index = static_cast<int>(plan.files.size());
        claudeMains.push_back(index);
        claudeBytes += file.targetBytes + expectedOvershoot;
        // Saved before the move, because file is moved-from afterwards.
        const std::uint64_t parentBytes = file.targetBytes;
        plan.files.push_back(std::move(file));

        if (random.chance(0.15)) {
            const auto subagents = random.between(1, 3);
            for (std::int64_t s = 0; s < subagents; ++s) {
                // Taken again on every pass, because pushing an agent can reallocate files and
                // leave an older reference dangling.
                const CorpusFile& parent = plan.files[static_cast<std::size_t>(index)];
                CorpusFile agent;
                agent.kind = CorpusFileKind::claudeSubagent;
                agent.seed = random.next();
                // 10–40% of the parent's target, and at least 3000 bytes.
                agent.targetBytes = std::max<std::uint64_t>(
                    parentBytes * static_cast<std::uint64_t>(random.between(10, 40)) / 100, 3000);
                agent.project = parent.project;
                agent.claudeRoot = parent.claudeRoot;
                agent.startMs = parent.startMs + random.between(60, 3600) * 1000;
                // Sub-agents share the parent's session id, and their path puts them in a folder
                // named after it.
                agent.sessionId = parent.sessionId;
                agent.related = index;
                char id[20];
                std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(random.next()));
                // Keeps the first 8 hex digits of a 64-bit draw.
                agent.agentId.assign(id, 8);
                claudeBytes += agent.targetBytes + expectedOvershoot;
                plan.files.push_back(std::move(agent));
            }
        }
    }

    // Codex: rollouts by day, some archived, some of sub-agents replaying their parent.
    std::vector<int> codexParents;
    std::uint64_t codexBytes = 0;
    // Runs until the rollouts fill what the Claude logs left, and always at least once, so there
    // is one rollout even when Claude alone reached the total; the min keeps the subtraction from
    // wrapping.
    while (codexBytes < total - std::min(total, claudeBytes) || codexBytes == 0) {
        CorpusFile file;
        file.kind = CorpusFileKind::codexRollout;
        file.seed = random.next();
        file.targetBytes = sessionBytes(random, total);
        file.project = random.skewed(projectCount);
        file.startMs = startOfWork(random, dayOfSession());
        // Only rollouts without a parent join codexParents, so a sub-agent rollout never gets
        // children of its own.
        if (!codexParents.empty() && random.chance(0.12)) {
            const int parent = codexParents[random.next() % codexParents.size()];
            file.related = parent;
            file.project = plan.files[static_cast<std::size_t>(parent)].project;
            file.startMs = plan.files[static_cast<std::size_t>(parent)].startMs +
                           random.between(60, 1800) * 1000 + random.between(0, 999);
        }
        // The id is derived after startMs is final, so ids sort by start time.
        file.sessionId = timeOrderedUuid(file.startMs, random.next());
        const bool archived = random.chance(0.1);
        // Rollout paths are set here; the loop at the end fills in only the Claude paths.
        file.relativePath = rolloutPath(file, archived);
        if (file.related < 0) {
            codexParents.push_back(static_cast<int>(plan.files.size()));
        }
        codexBytes += file.targetBytes + expectedOvershoot;
        plan.files.push_back(std::move(file));
    }

    for (CorpusFile& file : plan.files) {
        const CorpusProject& project = plan.projects[file.project];
        // claudeRoot picks between the two Claude roots; a resumed log or sub-agent inherits it
        // from the file it follows.
        const std::string root = file.claudeRoot == 1 ? ".config/claude/projects/" : ".claude/projects/";
        if (file.kind == CorpusFileKind::claudeMain) {
            file.relativePath = root + project.claudeFolder + "/" + file.sessionId + ".jsonl";
        } else if (file.kind == CorpusFileKind::claudeSubagent) {
            file.relativePath = root + project.claudeFolder + "/" + file.sessionId + "/subagents/agent-" +
                                file.agentId + ".jsonl";
        }
    }
    return plan;
}

} // namespace tb::bench
