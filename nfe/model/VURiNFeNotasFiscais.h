#pragma once
// The component's invoices: each one owns its document model, writer and reader and keeps its
// XML texts (Unicode inside the program, declared UTF-8; bytes only in files and on the wire).
#include "nfe/model/fdocNFe.h"

#include <QString>

#include <memory>
#include <vector>

class TVURiNFe;
class TNFeW;
class TNFeR;
class TNotasFiscais;

class NotaFiscal
{
public:
    explicit NotaFiscal(TNotasFiscais &Collection);
    ~NotaFiscal();
    NotaFiscal(const NotaFiscal &) = delete;
    NotaFiscal &operator=(const NotaFiscal &) = delete;

    TNFe &NFe() { return *FNFe; }
    const TNFe &NFe() const { return *FNFe; }

    const QString &XMLOriginal() const { return FXMLOriginal; }
    // The text with one UTF-8 declaration (any other declaration is replaced); it is also the
    // signed text when it holds a signature.
    void SetXMLOriginal(const QString &AXML);
    // Signs first when there is no signed text yet.
    QString XMLAssinado();
    QString NomeArq;
    const QString &Alertas() const { return FAlertas; }
    const QString &ErroValidacao() const { return FErroValidacao; }
    const QString &ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }
    // Authorised; processed (authorised or denied); denied: the three answers a caller records.
    bool Confirmada() const;
    bool Processada() const;
    bool Denegada() const;
    QString Msg() const { return FNFe->procNFe.xMotivo; }
    QString NumID() const;

    QString GerarXML();
    // Signs, adds the NFC-e QR code and checks the final text's signature before keeping it.
    void Assinar();
    // Schema of the note's layout, then its signature (rejection 297 caught before sending).
    void Validar();
    bool GravarXML(const QString &NomeArquivo = QString(), const QString &PathArquivo = QString());
    QString CalcularNomeArquivoCompleto(QString NomeArquivo = QString(), QString PathArquivo = QString());
    // Reads the text into a fresh model that replaces the note's only when the whole reading
    // succeeded; the reader's errors propagate. Answers the reader's result.
    bool LerXML(const QString &AXML);
    // Writes the model to fill Alertas only, keeping the loaded text.
    void ConferirXML();
    void Imprimir();

private:
    friend class TNotasFiscais;
    void aplicarPadroes(TNFe &n) const;
    // aposInfNFe: infNFe unchanged since the last writing, only what follows it is written.
    bool gerar(bool aposInfNFe = false);
    TVURiNFe &componente() const;

    TNotasFiscais &FCollection;
    std::unique_ptr<TNFe> FNFe;
    std::unique_ptr<TNFeW> FNFeW;
    std::unique_ptr<TNFeR> FNFeR;
    QString FXMLOriginal;
    QString FXMLAssinado;
    QString FXMLVerificado; // the last text whose signature was checked here
    QString FAlertas;
    QString FErroValidacao;
    QString FErroValidacaoCompleto;
};

class TNotasFiscais
{
public:
    explicit TNotasFiscais(TVURiNFe &AOwner);
    ~TNotasFiscais();

    TVURiNFe &VURiNFe() const { return FVURiNFe; }

    NotaFiscal &Add();
    NotaFiscal &Items(int i) const;
    NotaFiscal &operator[](int i) const { return Items(i); }
    int Count() const { return int(FItens.size()); }
    void Clear() { FItens.clear(); }

    void Assinar();
    void Validar();
    void ImprimirPDF();
    // The file's bytes decoded by its byte-order mark or its declaration (UTF-8 when absent);
    // every note this call added gets NomeArq = the file.
    bool LoadFromFile(const QString &CaminhoArquivo, bool AGerarNFe = true);
    // One note per document, each cut at its own root's end tag; a document that cannot be read
    // adds no note and raises EVURiNFeException naming it. True when this call added a note.
    bool LoadFromString(const QString &AXMLString, bool AGerarNFe = true);
    QString GetNamePath() const { return QStringLiteral("NotaFiscal"); }

    // Text of an XML file: a byte-order mark decides, else the declared encoding (either
    // quote), else UTF-8.
    static QString DecodificarXML(const QByteArray &bytes);

private:
    bool carregar(const QString &texto, bool AGerarNFe, int &adicionadas);

    TVURiNFe &FVURiNFe;
    std::vector<std::unique_ptr<NotaFiscal>> FItens;
};
