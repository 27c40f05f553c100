#pragma once
// The document validator of the SPED checks: states, CNPJ, CPF and state registrations through
// the fiscal-document checks, postal codes through the ranges of each state. An empty
// MsgErro() means the document is acceptable.
#include <QString>

enum TVURiValTipoDocto { docCPF, docCNPJ, docUF, docInscEst, docCEP };

class TVURiValidador
{
public:
    TVURiValTipoDocto TipoDocto = docCPF;
    QString Documento;
    QString Complemento;   // the state, for a state registration or a postal code
    bool PermiteVazio = false;
    bool RaiseExcept = false;   // raise EVURiSPEDException instead of only keeping the message

    bool Validar();
    const QString &MsgErro() const { return m_msgErro; }

private:
    QString m_msgErro;
};

// True when the eight digits of a postal code fall in the ranges of the state.
bool CEPDaUF(const QString &cep, const QString &uf);
