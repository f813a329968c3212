// Enciphers or deciphers a file with Crypto++'s own password-based cipher with MAC
// (DefaultEncryptorWithMAC / DefaultDecryptorWithMAC), the passphrase being the raw bytes of a key file, and
// writes the result to standard output. Used by the login tests to check the remembered password's format
// with code that is not ours. Exit status 2 when deciphering fails.
//
//     PasswordCipherTool decrypt <key file> <cipher bytes file>   > clear bytes
//     PasswordCipherTool encrypt <key file> <clear bytes file>    > cipher bytes
#include <cryptopp/default.h>
#include <cryptopp/files.h>
#include <cryptopp/filters.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "decrypt") != 0 && std::strcmp(argv[1], "encrypt") != 0)) {
        std::cerr << "usage: PasswordCipherTool decrypt|encrypt <key file> <input file>\n";
        return 1;
    }
    std::ifstream keyFile(argv[2], std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
    std::ifstream inputFile(argv[3], std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(inputFile)), std::istreambuf_iterator<char>());
    const auto* passphrase = reinterpret_cast<const CryptoPP::byte*>(key.data());
    std::string output;
    try {
        if (std::strcmp(argv[1], "decrypt") == 0)
            CryptoPP::StringSource(input, true,
                                   new CryptoPP::DefaultDecryptorWithMAC(passphrase, key.size(),
                                                                         new CryptoPP::StringSink(output)));
        else
            CryptoPP::StringSource(input, true,
                                   new CryptoPP::DefaultEncryptorWithMAC(passphrase, key.size(),
                                                                         new CryptoPP::StringSink(output)));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    std::cout.write(output.data(), static_cast<std::streamsize>(output.size()));
    return 0;
}
