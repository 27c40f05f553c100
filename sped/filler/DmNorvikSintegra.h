#pragma once
// The Sintegra record fillers: the company, the period's invoices (50, 54), the Z reductions
// with their totalisers, day items and month summaries (60M, 60A, 60D, 60I, 60R), the manual
// notes (61) and the product codes they use (75), read from the database's Sintegra procedures
// into the Sintegra writer's lists.
#include <QDate>
#include <QString>

class DataSet;
class TVURiSintegra;

class TDmNorvikSintegra
{
public:
    // empresa: the company row (current record) the identification records come from.
    TDmNorvikSintegra(TVURiSintegra &sintegra, DataSet &empresa) : m_s(sintegra), m_empresa(empresa) {}

    void GerarRegistro10(const QDate &pDatai, const QDate &pDataf, const QString &pConvenio, const QString &pNatureza,
                         const QString &pFinalidade);
    void GerarRegistro11();
    void GerarRegistro50(const QDate &pDatai, const QDate &pDataf);
    void GerarRegistro54(const QDate &pDatai, const QDate &pDataf);
    void GerarRegistro60M(const QDate &pDatai, const QDate &pDataf, bool p60D, bool p60I, bool p60R);
    void GerarRegistro61(const QDate &pDatai, const QDate &pDataf);

private:
    QString empresa(const char *campo) const;
    void registro75(const QString &codigo, const QString &descricao, const QString &unidade, double aliquota);

    TVURiSintegra &m_s;
    DataSet &m_empresa;
};
