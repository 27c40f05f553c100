#pragma once
#include "ecf/VURiECFTipos.h"

// What the footer of a PAF-ECF coupon must carry, kept between the sale and its closing.
struct TVURiECFRodapeRestaurante
{
    qint32 ECF = 0, CER = 0, COO = 0;
    QString Mesa;
    bool Imprimir = false;
    bool ContaCliente = false;
};

struct TVURiECFRodapeNotaLegalDF
{
    bool ProgramaDeCredito = false;
    double ValorICMS = 0, ValorISS = 0;
    bool Imprimir = false;
};

struct TVURiECFRodapeImposto
{
    double ValorAproximado = 0, ValorAproximadoFederal = 0, ValorAproximadoEstadual = 0,
           ValorAproximadoMunicipal = 0;
    QString Fonte;
    QString Texto;
    bool ModoCompacto = false;
    QString Chave;
};

struct TVURIRodapeAbastecimento
{
    double EI = 0;
    qint32 Bico = 0;
    double Volume = 0;
    double EF = 0;
    bool Automatico = false, Manual = false;
};

class TVURIRodapeAbastecimentos : public TVURiObjectList<TVURIRodapeAbastecimento>
{
public:
    bool Imprimir = false;
};

class TVURiECFRodape
{
public:
    TVURiECFRodape() { Clear(); }
    TVURiECFRodape(const TVURiECFRodape &) = delete;
    TVURiECFRodape &operator=(const TVURiECFRodape &) = delete;

    // After every closed coupon: the sale's numbers and taxes go; plate, programmes, MD5 and the
    // fuel list stay.
    void Clear();

    QString PreVenda, DavOs;
    const QString &MD5() const { return fsMD5; }
    // Drops a leading "MD-5:", "MD5:" or "MD5" (any case).
    void setMD5(const QString &value);
    QString Dav, NF, Placa, QtdeKM;
    TVURiECFRodapeRestaurante Restaurante;
    bool MinasLegal = false, CupomMania = false;
    TVURiECFRodapeNotaLegalDF NotaLegalDF;
    bool ParaibaLegal = false;
    TVURiECFRodapeImposto Imposto;
    TVURIRodapeAbastecimentos PostoCombustivel;

private:
    QString fsMD5;
};
