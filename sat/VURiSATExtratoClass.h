#pragma once
// Common base of the CF-e receipt (extrato) components: the ESC/POS layout and the page layout.
// Holds the settings both share, the two-way link to the SAT component, the documents of the
// receipt being printed and the rule that builds the QR-code content.
#include "sat/VURiSAT.h"

#include <QDateTime>
#include <QImage>
#include <QString>

namespace cfe {
class TCFe;
}
using cfe::TCFe;
class TCFeCanc;

enum class TVURiSATExtratoFiltro { fiNenhum, fiPDF, fiHTML };
enum class TVURiSATExtratoLayOut { lCompleto, lResumido, lCancelamento };

// Page margins in millimetres (page layout).
struct TVURiSATExtratoMargem {
    int Topo = 2;
    int Esquerda = 2;
    int Fundo = 4;
    int Direita = 2;
};

class TVURiSATExtratoClass : public SatExtratoLink
{
public:
    TVURiSATExtratoClass();
    ~TVURiSATExtratoClass() override;
    TVURiSATExtratoClass(const TVURiSATExtratoClass &) = delete;
    TVURiSATExtratoClass &operator=(const TVURiSATExtratoClass &) = delete;

    virtual QString About() const { return QStringLiteral("VURiSATExtratoClass"); }

    // --- settings
    QString Mask_qCom = QStringLiteral(",0.0000");
    QString Mask_vUnCom = QStringLiteral(",0.000");
    bool ImprimeQRCode = true;
    const QImage &PictureLogo() const { return m_logo; }
    void setPictureLogo(const QImage &img) { m_logo = img; }
    bool MostrarPreview = false;
    bool MostrarSetup = false;
    int NumCopias = 1;
    // The stored name when it holds a folder; otherwise the program's folder in front; trimmed.
    QString NomeArquivo() const;
    void setNomeArquivo(const QString &value) { m_nomeArquivo = value; }
    QString SoftwareHouse = QStringLiteral("Palmetra Sistemas");
    QString Site = QStringLiteral("www.palmetra.com.br");
    TVURiSATExtratoFiltro Filtro = TVURiSATExtratoFiltro::fiNenhum;
    // A line under the title (empty: none), e.g. that this print may repeat one already made.
    QString Aviso;
    QString MsgAppQRCode = QStringLiteral(
        "Consulte o QR Code pelo aplicativo  \"De olho na nota\", disponível na AppStore (Apple) e PlayStore (Android)");

    // --- state of the last print call
    TVURiSATExtratoLayOut LayOut() const { return m_layOut; }
    TCFe *CFe() const { return m_cfe; }
    TCFeCanc *CFeCanc() const { return m_cfeCanc; }

    // Take the documents (the given ones, else the linked SAT component's) and set LayOut; the
    // layouts override these, call them first and then print. No document and no SAT component:
    // Exception "Componente VURiSAT não atribuído".
    void ImprimirExtrato(TCFe *ACFe = nullptr) override;
    void ImprimirExtratoResumido(TCFe *ACFe = nullptr) override;
    void ImprimirExtratoCancelamento(TCFe *ACFe = nullptr, TCFeCanc *ACFeCanc = nullptr) override;

    // ID|yyyymmddhhnnss|value with two decimals and a point|trimmed CNPJCPF|signature
    static QString CalcularConteudoQRCode(const QString &ID, const QDateTime &dEmi_hEmi, double Valor,
                                          const QString &CNPJCPF, const QString &assinaturaQRCODE);

protected:
    // The printer name of the page layout (published there as PrinterName).
    QString m_printerName;

private:
    TCFe *documentoVenda(TCFe *ACFe) const;

    QImage m_logo;
    QString m_nomeArquivo;
    TVURiSATExtratoLayOut m_layOut = TVURiSATExtratoLayOut::lCompleto;
    TCFe *m_cfe = nullptr;
    TCFeCanc *m_cfeCanc = nullptr;
};
