#pragma once
// The EFD ICMS/IPI file of one period: the blocks, written in the order 0, B (from layout 013),
// C, D, E, G, H, K, 1, 9 into a temporary file beside the target, which replaces the target only once block 9
// is complete. A failed generation leaves any earlier file of that name as it was.
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDBloco_1.h"
#include "sped/efd/VURiEFDBloco_9.h"
#include "sped/efd/VURiEFDBloco_C.h"
#include "sped/efd/VURiEFDBloco_D.h"
#include "sped/efd/VURiEFDBloco_E.h"
#include "sped/efd/VURiEFDBloco_K.h"
#include "sped/efd/VURiEFDBlocos.h"

#include <QDate>
#include <QStringList>

#include <functional>

class TVURiSPEDFiscal
{
public:
    TVURiSPEDFiscal();
    ~TVURiSPEDFiscal();
    TVURiSPEDFiscal(const TVURiSPEDFiscal &) = delete;
    TVURiSPEDFiscal &operator=(const TVURiSPEDFiscal &) = delete;

    QString About() const { return QStringLiteral("VURiSpedFiscal Ver: 1.02"); }

    const QString &Path() const { return m_path; }
    void setPath(const QString &value);
    const QString &Arquivo() const { return m_arquivo; }
    void setArquivo(const QString &value);
    int LinhasBuffer() const { return m_txt.LinhasBuffer(); }
    void setLinhasBuffer(int value) { m_txt.setLinhasBuffer(value); }
    const QString &Delimitador() const { return m_delimitador; }
    void setDelimitador(const QString &value);
    bool TrimString() const { return m_trim; }
    void setTrimString(bool value);
    const QString &CurMascara() const { return m_mascara; }
    void setCurMascara(const QString &value);
    const TErrorEvent &OnError() const { return m_onError; }
    void setOnError(TErrorEvent value) { m_onError = std::move(value); }

    TEventsBloco_0 &EventsBloco_0() { return m_bloco0.Events; }
    TEventsBloco_C &EventsBloco_C() { return m_blocoC.Events; }
    TChecksBloco_C &ChecksBloco_C() { return m_blocoC.Checks; }
    TEventsBloco_D &EventsBloco_D() { return m_blocoD.Events; }
    TEventsBloco_E &EventsBloco_E() { return m_blocoE.Events; }

    QStringList &Conteudo() { return m_txt.Conteudo; }
    const QDate &DT_INI() const { return m_dtIni; }
    void setDT_INI(const QDate &value);
    const QDate &DT_FIN() const { return m_dtFin; }
    void setDT_FIN(const QDate &value);

    TBloco_0 &Bloco_0() { return m_bloco0; }
    TBloco_B &Bloco_B() { return m_blocoB; }
    TBloco_C &Bloco_C() { return m_blocoC; }
    TBloco_D &Bloco_D() { return m_blocoD; }
    TBloco_E &Bloco_E() { return m_blocoE; }
    TBloco_G &Bloco_G() { return m_blocoG; }
    TBloco_H &Bloco_H() { return m_blocoH; }
    TBloco_K &Bloco_K() { return m_blocoK; }
    TBloco_1 &Bloco_1() { return m_bloco1; }
    TBloco_9 &Bloco_9() { return m_bloco9; }

    void IniciaGeracao();
    void SaveFileTXT();
    void WriteBloco_0();
    void WriteBloco_B();
    void WriteBloco_C(bool FechaBloco);
    void WriteBloco_D();
    void WriteBloco_E();
    void WriteBloco_G();
    void WriteBloco_H();
    void WriteBloco_K();
    void WriteBloco_1();
    void WriteBloco_9();

    // Every failed check of the current (or last) generation, in order, whether or not an
    // OnError handler is assigned; emptied when a generation starts.
    const QStringList &errosGeracao() const { return m_erros; }
    // Today's date for the initial check of the period (the system date unless set).
    void setClock(std::function<QDate()> hoje) { m_hoje = std::move(hoje); }

private:
    QList<TBlocoEFD *> blocos();
    void erro(const QString &msg);
    void entradas(TBlocoEFD &b, const char *const *ordem, int n, const char *const *sempre = nullptr, int nSempre = 0);
    void entrada(const QString &reg, int qtd);
    void fechaArquivo();
    void descartaTemporario();

    TVURiTXTClass m_txt;
    TBloco_0 m_bloco0;
    TBloco_B m_blocoB;
    TBloco_C m_blocoC;
    TBloco_D m_blocoD;
    TBloco_E m_blocoE;
    TBloco_G m_blocoG;
    TBloco_H m_blocoH;
    TBloco_K m_blocoK;
    TBloco_1 m_bloco1;
    TBloco_9 m_bloco9;

    QString m_path;
    QString m_arquivo;
    QString m_delimitador;
    QString m_mascara;
    bool m_trim = true;
    QDate m_dtIni;
    QDate m_dtFin;
    TErrorEvent m_onError;
    QStringList m_erros;
    std::function<QDate()> m_hoje;
    QString m_temporario;
    bool m_inicializado = false;
};
