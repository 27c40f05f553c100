#pragma once
#include <QString>

// User passwords (USUARIOS.SENHA): stored as a salted PBKDF2-SHA256 hash,
// "PBKDF2$sha256$<iterations>$<salt Base64>$<hash Base64>". A row still holding the old
// reversible transform is accepted by ConfereSenha (antiga true) and re-stored hashed by the
// login that accepted it.
namespace SenhaUsuario {

// A new salted hash of the password (a random salt each time).
QString Hash(const QString &senha);
// Whether the typed password matches the stored value; antiga says it was stored the old way.
// An empty typed or stored password never matches.
bool Confere(const QString &digitada, const QString &armazenada, bool *antiga = nullptr);
// Whether the row holds no password at all (null or blank): such a user can log in nowhere.
bool SemSenha(const QString &armazenada);
// Writes the hash of the password to the user's row (widening an old SENHA column first).
// Raises EDatabaseError when it could not.
void Regrava(int idUsuario, const QString &senha);

} // namespace SenhaUsuario
