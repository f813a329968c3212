// The key of the program's updates in the road tests: a P-256 key pair made by openssl in the test's folder,
// and its public half as the program's "UpdateSigningKey" takes it (the key's DER form in hexadecimal).
//
//     const std::string key = roadfixture::makeSigningKey(m_dir.path(), "signing");
//     ini << "UpdateSigningKey = " << roadfixture::publicKeyHex(key, m_dir.path()) << "\n";
#pragma once

#include <filesystem>
#include <string>

#include "TestSupport/FileContents.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"

namespace roadfixture {

// A new key pair: the private key's PEM file, "<name>.pem" in `folder`.
inline std::string makeSigningKey(const std::filesystem::path& folder, const std::string& name) {
    const std::string pem = folder / (name + ".pem");
    testsupport::runProgram({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", pem});
    return pem;
}

// The public half of the key in the PEM file, by way of "public.der" in `folder`, in hexadecimal.
inline std::string publicKeyHex(const std::string& pem, const std::filesystem::path& folder) {
    const std::string der = folder / "public.der";
    testsupport::runProgram({"openssl", "ec", "-in", pem, "-pubout", "-outform", "DER", "-out", der});
    return testsupport::hex(testsupport::readFile(der));
}

} // namespace roadfixture
