/*
 * Chooses the documents and layout of a receipt and builds its QR-code text and output file name.
 * The print methods here only record their choice in the members; derived layouts call them first
 * and then do the printing. The stored documents are plain pointers that are not owned, so they
 * must outlive their use by the layout.
 */
#include "sat/VURiSATExtratoClass.h"

#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

TVURiSATExtratoClass::TVURiSATExtratoClass() = default;

TVURiSATExtratoClass::~TVURiSATExtratoClass() = default;

QString TVURiSATExtratoClass::NomeArquivo() const
{
    QString nome = m_nomeArquivo.trimmed();
    // A bare name such as recibo.pdf has the path "." and goes beside the program;
    // C:/notas/recibo.pdf keeps its folder.
    if (nome.isEmpty() || QFileInfo(QDir::fromNativeSeparators(nome)).path() == QLatin1String("."))
        nome = Paths::besideProgram(nome);
    return nome.trimmed();
}

TCFe *TVURiSATExtratoClass::documentoVenda(TCFe *ACFe) const
{
    if (ACFe)
        return ACFe;
    if (!VURiSAT())
        throw Exception(QStringLiteral("Componente VURiSAT não atribuído"));
    return &VURiSAT()->CFe();
}

void TVURiSATExtratoClass::ImprimirExtrato(TCFe *ACFe)
{
    m_cfe = documentoVenda(ACFe);
    m_layOut = TVURiSATExtratoLayOut::lCompleto;
}

void TVURiSATExtratoClass::ImprimirExtratoResumido(TCFe *ACFe)
{
    m_cfe = documentoVenda(ACFe);
    m_layOut = TVURiSATExtratoLayOut::lResumido;
}

void TVURiSATExtratoClass::ImprimirExtratoCancelamento(TCFe *ACFe, TCFeCanc *ACFeCanc)
{
    // Both documents are resolved before a member changes, so an exception leaves the previous
    // print state intact.
    TCFe *venda = documentoVenda(ACFe);
    TCFeCanc *canc = ACFeCanc;
    if (!canc) {
        if (!VURiSAT())
            throw Exception(QStringLiteral("Componente VURiSAT não atribuído"));
        canc = &VURiSAT()->CFeCanc();
    }
    m_cfe = venda;
    m_cfeCanc = canc;
    m_layOut = TVURiSATExtratoLayOut::lCancelamento;
}

QString TVURiSATExtratoClass::CalcularConteudoQRCode(const QString &ID, const QDateTime &dEmi_hEmi, double Valor,
                                                     const QString &CNPJCPF, const QString &assinaturaQRCODE)
{
    // An invalid date still fills its fourteen digits, with the zero date 30/12/1899, so the field
    // keeps its shape.
    const QString data = dEmi_hEmi.isValid() ? dEmi_hEmi.toString(QStringLiteral("yyyyMMddHHmmss"))
                                             : QStringLiteral("18991230000000");
    // The invariant format keeps the decimal point whatever the locale: 12.5 gives 12.50.
    return ID + QLatin1Char('|') + data + QLatin1Char('|') + FormatFloat(QStringLiteral("0.00"), Valor, FormatInvariant()) +
           QLatin1Char('|') + CNPJCPF.trimmed() + QLatin1Char('|') + assinaturaQRCODE;
}
