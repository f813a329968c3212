// NetSecurity_i: the server side of "NetSecurity", through which a client agrees the cipher of its secure
// channel before its first enciphered request. "negotiateECDH" runs in three exchanges on one connection, each
// request carrying the key-exchange version (3) and the client's status:
//   1 (version requested)       -> 1 when the version is ours, else 0
//   2 (key agreement requested) -> the client's public key and the agreed length; the server makes its own key
//                                  pair on the connection, agrees, and answers 2 with its public key when that
//                                  worked (else its failure status and an empty key)
//   3 (client agreed)           -> 0 and whether it accepts; once the reply is out, the connection's channel
//                                  cipher is the one made from the agreed value, so the next request may come
//                                  enciphered.
// The legacy "negotiate" (a passphrase under the server's RSA key, a weak channel) is refused: it answers false,
// and the client, unless it has that fallback switched on and a key for it, fails its secure send.
//
//     ConnectionManager::addInterface(new NetSecurity_i);
#pragma once

#include "Net/Server/Interface.h"

class NetSecurity_i : public Interface {
public:
    NetSecurity_i();
    ~NetSecurity_i() override;

    bool dispatch(Request& request) override;

    static constexpr unsigned char kVersion = 3;
};
