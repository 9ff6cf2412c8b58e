// The certificates of --tls: a fresh authority and a server certificate it signs, made at
// start-up, or the user's own files.
#pragma once

#include <string>

#include "pkg/errors/errors.h"

namespace kelv::emulator {

// PEM texts: the server's certificate (followed by its chain), its private key and the
// authority's certificate (empty when unknown).
struct TLSMaterial {
  std::string certificateChain;
  std::string privateKey;
  std::string authority;
};

// A new P-256 authority "kelvora-emulator local CA" and a server certificate it signs for
// 127.0.0.1, ::1 and localhost, each with a fresh key, valid from an hour ago for 30 days.
// Fails with "cannot make the TLS certificates: " and OpenSSL's reason.
Err MakeTLSMaterial(TLSMaterial* material);

// Reads a PEM certificate chain and private key from files. Fails with "cannot read FILE".
Err ReadTLSMaterial(const std::string& certificateFile, const std::string& keyFile,
                    TLSMaterial* material);

// Writes the authority's certificate to ca.pem in a new private directory under TMPDIR
// (or /tmp) and sets its path. Fails with "cannot write the CA certificate: REASON".
Err WriteAuthorityFile(const std::string& authority, std::string* path);

}  // namespace kelv::emulator
