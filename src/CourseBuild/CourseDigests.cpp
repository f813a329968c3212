// The digest step, run last: the SHA-256 digest of every file of the built store, as the server serves it
// (its exact bytes), with its name and revision, in the table "orrindal.digests" at the store's root
// (ContentDigests describes the text). The files of packs/ (packs, class packs, the pack-mode routing files
// and the global manifests), which the server serves over HTTP and a program keeps in its pack cache, are
// listed too, by their path below packs/ ("1\packs\<pack>", as the pack cache names them) at revision 1. The
// table is signed with the publisher's private key when the builder is given one (--signing-key: PKCS#8, DER
// or PEM; ECDSA on P-256), and its public key is written beside the course as "signing-key.pub" (X.509
// SubjectPublicKeyInfo, hexadecimal: the value of the program's "ContentSigningKey"). The table's revision is
// the highest revision it lists, so it moves with the content.
#include <algorithm>
#include <fstream>
#include <string>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseStore.h"
#include "Platform/FileBytes.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Integrity/ContentDigests.h"
#include "Utils/Crypto/EcdsaSignature.h"

namespace coursebuild {

namespace {

bool digestsReadFile(const std::filesystem::path& file, std::string& bytes) {
    return Platform::ReadFileBytes(file.string(), bytes);
}

} // namespace

// The table's entry of the file (its size and SHA-256).
bool digestsEntryOf(const std::filesystem::path& file, ContentDigests::Entry& entry) {
    std::string bytes;
    if (!digestsReadFile(file, bytes))
        return false;
    entry.size = bytes.size();
    entry.digest = Security::Sha256::of(bytes.data(), bytes.size());
    return true;
}

// The table's key of a name ("\" between folders, lower case) at a revision.
std::pair<QXString<char>, uint32_t> digestsKeyOf(std::string name, uint32_t revision) {
    std::replace(name.begin(), name.end(), '/', '\\');
    QXString<char> key(name.c_str());
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return {key, revision};
}

// Every file of packs/ at revision 1 (the revision the program's HTTP store gives what it fetches).
bool digestsOfPacks(BuildContext& ctx, ContentDigests::Entries& entries) {
    const std::filesystem::path root = ctx.packs();
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        return true;
    for (auto at = std::filesystem::recursive_directory_iterator(root, error);
         !error && at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
        if (!at->is_regular_file())
            continue;
        ContentDigests::Entry entry;
        if (!digestsEntryOf(at->path(), entry))
            return ctx.fail(at->path(), "cannot read");
        entries.emplace(digestsKeyOf(at->path().lexically_relative(root).generic_string(), 1), entry);
    }
    if (error)
        return ctx.fail(root, "cannot list: " + error.message());
    return true;
}

bool buildDigests(BuildContext& ctx) {
    const std::filesystem::path root = ctx.store();
    CourseStore store(root);
    ContentDigests::Entries entries;
    if (!digestsOfPacks(ctx, entries))
        return false;
    uint32_t newest = 0;
    std::error_code error;
    for (auto at = std::filesystem::recursive_directory_iterator(root, error);
         !error && at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
        if (!at->is_regular_file())
            continue;
        const std::string leaf = at->path().filename().string();
        // The store's own bookkeeping is no asset.
        if (leaf == ASFileSystem::s_idxFile || leaf.rfind(ASFileSystem::s_tempFilePrefix, 0) == 0)
            continue;
        std::string name = at->path().lexically_relative(root).generic_string();
        if (name == ContentDigests::kTableName)
            continue;
        std::replace(name.begin(), name.end(), '/', '\\');
        const uint32_t revision = store.revision(name);
        if (revision == 0 || revision == 0xFFFFFFFFu)
            return ctx.fail(at->path(), "has no revision in the store");
        ContentDigests::Entry entry;
        if (!digestsEntryOf(at->path(), entry))
            return ctx.fail(at->path(), "cannot read");
        if (!entries.emplace(digestsKeyOf(name, revision), entry).second)
            return ctx.fail(at->path(), "has the name of a file of packs/");
        newest = std::max(newest, revision);
    }
    if (error)
        return ctx.fail(root, "cannot list: " + error.message());

    ByteString privateKey;
    if (!ctx.signingKey.empty()) {
        std::string text;
        if (!digestsReadFile(ctx.signingKey, text))
            return ctx.fail(ctx.signingKey, "cannot read the signing key");
        privateKey = Security::EcdsaSignature::privateKeyDer(ByteString(text.begin(), text.end()));
        const ByteString publicKey = Security::EcdsaSignature::publicKeyOf(privateKey);
        if (publicKey.empty())
            return ctx.fail(ctx.signingKey, "not an ECDSA P-256 private key (PKCS#8, DER or PEM)");
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char b : publicKey) {
            hex.push_back(kDigits[b >> 4]);
            hex.push_back(kDigits[b & 15]);
        }
        std::ofstream out(ctx.output / "signing-key.pub", std::ios::binary | std::ios::trunc);
        out << hex << "\n";
        if (!out)
            return ctx.fail(ctx.output / "signing-key.pub", "cannot write");
    }
    const ByteString table = ContentDigests::write(entries, privateKey);
    if (table.empty())
        return ctx.fail(ctx.signingKey, "the digest table could not be signed");
    std::string why;
    if (!store.write(ContentDigests::kTableName, std::max<uint32_t>(newest, 1), table, why))
        return ctx.fail(root, why);
    return true;
}

} // namespace coursebuild
