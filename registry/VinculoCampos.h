#pragma once
#include "data/DataSet.h"

#include <QObject>
#include <QString>

#include <initializer_list>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// The data-aware controls of a registration form: each edit, check box, radio group or text
// combo shows one field of the dataset's current record and writes what was typed back to it
// when the control is left and before a post (atualizaRegistro). Controls are read-only while
// the dataset is not being edited or inserted, as a bound edit of the old forms.
class VinculoCampos : public QObject, public DataSetObserver
{
    Q_OBJECT
public:
    explicit VinculoCampos(DataSet *ds, QObject *parent = nullptr);
    ~VinculoCampos() override;

    DataSet *dataSet() const { return m_ds; }

    void edit(QLineEdit *e, const QString &campo, bool maiusculas = false);
    void texto(QPlainTextEdit *e, const QString &campo, int maximo = 0);
    void combo(QComboBox *c, const QString &campo);   // an editable list of texts (units)
    void check(QCheckBox *c, const QString &campo, const QString &marcado, const QString &desmarcado);
    // A radio group whose buttons carry the integer values as their ids.
    void radio(QButtonGroup *g, const QString &campo);
    // A radio group whose button ids index the stored texts ('C', 'F', 'A').
    void radioTexto(QButtonGroup *g, const QString &campo, const QStringList &valores);
    // A lookup list: the combo's items carry the key values (itemData); the field gets the key.
    void lookup(QComboBox *c, const QString &campo);
    // Fills a lookup combo with one item per record of the list: key field, shown fields.
    static void preencheLookup(QComboBox *c, DataSet &lista, const QString &chave, const QStringList &exibe);
    // The grid shows only these fields, under these titles (UTF-8), in the dataset's order.
    struct Coluna
    {
        const char *campo, *titulo;
    };
    static void mostraColunas(DataSet &ds, std::initializer_list<Coluna> colunas);

    // Writes every control's text to its field (dataset in edit or insert); a text that does not
    // convert raises the field's conversion error.
    void atualizaRegistro();
    // Shows the fields of the current record again.
    void recarrega();

private:
    struct Vinculo
    {
        Vinculo(QWidget *w_, QString campo_, int tipo_, QString marcado_ = {}, QString desmarcado_ = {})
            : w(w_), campo(std::move(campo_)), tipo(tipo_), marcado(std::move(marcado_)), desmarcado(std::move(desmarcado_))
        {
        }
        QWidget *w;
        QString campo;
        int tipo;   // 0 edit, 1 memo, 2 combo, 3 check, 4 radio, 5 lookup, 6 radio of texts
        QString marcado, desmarcado;
        QButtonGroup *grupo = nullptr;
        QStringList valores;
    };
    void dataSetEvent(DataSetEvent event, int row) override;
    void mostra(const Vinculo &v);
    void grava(const Vinculo &v);
    bool editando() const;

    DataSet *m_ds;
    std::vector<Vinculo> m_vinculos;
    bool m_mostrando = false;
};
