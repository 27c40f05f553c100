#pragma once
// The program's next start after a run that died with a card pending: the register's TEF
// settings in its file, then only the start's checks (no login).
#include "VendaSATFixture.h"

#include "app/FrmPrincipalSat.h"
#include "app/Inicializacao.h"
#include "paf/VURiEAD.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vendasat {

inline void iniciaComTEF(TFuncoesPAF &paf)
{
    const QString ini = Paths::besideProgram("ArqVerifica.ini");
    if (!leArquivo(ini).contains("[TEF]")) {
        // The start signs its files: the installation's private key.
        TVURiEAD ead;
        QByteArray pub, priv;
        ead.GerarChaves(pub, priv);
        gravaArquivo(Paths::besideProgram("chave.pem"), priv);
        QFile::setPermissions(Paths::besideProgram("chave.pem"), QFile::ReadOwner | QFile::WriteOwner);
        gravaArquivo(ini, leArquivo(ini) + "[RSA]\r\nARQUIVOCHAVEPRIV=chave.pem\r\n[TEF]\r\nPathTEFDial="
                              + paf.gPathTEF.toLatin1() + "\r\nNumCartoes=1\r\nTIPOTEF=0\r\n");
    }
    paf.gCartoes = 0;
    paf.gPathTEF.clear();
    TFrmPrincipalSat principal;
    principal.Timer1->stop();
    EXPECT_EQ(paf.gCartoes, 1);
    Inicializacao::solicitaTermino();   // no login: only the start's checks
    principal.Timer1Timer();
    Inicializacao::reinicia();
}

} // namespace vendasat
