#!/usr/bin/env python3
"""The day's EFD file against the documents themselves, read from outside the program.

efd-documentos.py EFD_GLOB [--versao 020] [--dia AAAAMMDD] [--cfe GLOB] [--cfe-canc GLOB] [--nfce GLOB]
                  [--nfce-canc GLOB]

Each CF-e the SAT returned (--cfe) against its C800 and C850 lines, each cancelled one
(--cfe-canc, by its chCanc) against a C800 of situation 02 with nothing but its number, device and
key, each authorised NFC-e (--nfce, an nfeProc file) against its C100 and C190 lines, each one
cancelled by an event (--nfce-canc, procEventoNFe files of type 110111 answered 135) against a bare
C100 of situation 02; E110's total
debits against the own-tax ICMS (CST 00/10/20/70) of the documents; E116 against what E110
leaves to pay, each with its revenue code; COD_VER, block B and the
14 fields of 1010. With --dia only the documents issued that day are held against the file.
Prints every difference; exits 1 when there is one.
"""
import argparse
import glob
import sys
import xml.etree.ElementTree as ET
from collections import defaultdict
from decimal import Decimal

erros = []


def erro(texto):
    erros.append(texto)


def nome(e):
    return e.tag.rsplit("}", 1)[-1]


def filho(e, *caminho):
    for n in caminho:
        if e is None:
            return None
        e = next((x for x in e if nome(x) == n), None)
    return e


def texto(e, *caminho, padrao="0"):
    x = filho(e, *caminho)
    return x.text.strip() if x is not None and x.text else padrao


def dec(e, *caminho):
    return Decimal(texto(e, *caminho))


def br(v):
    return ("%.2f" % v).replace(".", ",")


def icms_do_item(det):
    grupo = filho(det, "imposto", "ICMS")
    g = next(iter(grupo), None) if grupo is not None else None
    if g is None:
        return None
    campos = {nome(x): (x.text or "").strip() for x in g}
    if "CSOSN" in campos:
        sit, proprio = campos["CSOSN"], False
    else:
        orig = campos.get("orig", campos.get("Orig", "0"))
        sit = orig[:1] + campos.get("CST", "").zfill(2)
        proprio = campos.get("CST", "").zfill(2) in ("00", "10", "20", "70")
    return campos, sit, proprio


def confere_linhas(rotulo, achadas, esperadas):
    if sorted(achadas) != sorted(esperadas):
        erro("%s: no arquivo %s, no documento %s" % (rotulo, sorted(achadas), sorted(esperadas)))


def filhos_de(linhas, i, reg):
    out = []
    for l in linhas[i + 1:]:
        if l[0] != reg:
            break
        out.append(l)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("efd")
    ap.add_argument("--versao", default="020")
    ap.add_argument("--dia")
    ap.add_argument("--cfe")
    ap.add_argument("--cfe-canc")
    ap.add_argument("--nfce")
    ap.add_argument("--nfce-canc")
    op = ap.parse_args()
    arquivos = [a for a in sorted(glob.glob(op.efd)) if open(a, "rb").read(6) == b"|0000|"]
    if len(arquivos) != 1:
        print("um arquivo EFD esperado em %s, achados %d" % (op.efd, len(arquivos)))
        return 1
    with open(arquivos[0], encoding="latin-1") as f:
        linhas = [l.strip("\r\n").split("|")[1:-1] for l in f if l.startswith("|")]
    if linhas[0][0] != "0000" or linhas[0][1] != op.versao:
        erro("0000 COD_VER %s, esperado %s" % (linhas[0][1], op.versao))
    regs = [l[0] for l in linhas]
    if ["B001", "1"] not in linhas or ["B990", "2"] not in linhas:
        erro("bloco B sem dados ausente")
    elif not regs.index("0990") < regs.index("B001") < regs.index("C001"):
        erro("bloco B fora do lugar, entre os blocos 0 e C")
    for l in linhas:
        if l[0] == "1010" and len(l) != 14:
            erro("1010 com %d campos, esperados 14" % len(l))
    if "1010" not in regs:
        erro("1010 ausente")
    debitos = Decimal(0)
    documentos = 0

    canceladas = set()
    for arq in sorted(glob.glob(op.cfe_canc)) if op.cfe_canc else []:
        inf = filho(ET.parse(arq).getroot(), "infCFe")
        if op.dia and texto(inf, "ide", "dEmi") != op.dia:
            continue
        canceladas.add(inf.get("chCanc", "")[3:])
    for chave in canceladas:
        achadas = [l for l in linhas if l[0] == "C800" and l[10] == chave]
        esperada = ["C800", "59", "02", chave[31:37], "", "", "", "", "", chave[22:31], chave] + [""] * 6
        if achadas != [esperada]:
            erro("CF-e cancelado %s: %s" % (chave, achadas))

    for arq in sorted(glob.glob(op.cfe)) if op.cfe else []:
        inf = filho(ET.parse(arq).getroot(), "infCFe")
        chave = inf.get("Id", "")[3:]
        if chave in canceladas or (op.dia and texto(inf, "ide", "dEmi") != op.dia):
            continue
        documentos += 1
        tot = filho(inf, "total", "ICMSTot")
        esperadas = defaultdict(lambda: [Decimal(0)] * 3)
        for det in (x for x in inf if nome(x) == "det"):
            campos, sit, proprio = icms_do_item(det)
            aliq = Decimal(campos.get("pICMS", "0"))
            g = esperadas[(sit, texto(det, "prod", "CFOP"), br(aliq))]
            item = dec(det, "prod", "vItem")
            g[0] += item
            g[1] += item if aliq else 0
            g[2] += Decimal(campos.get("vICMS", "0"))
            if proprio:
                debitos += Decimal(campos.get("vICMS", "0"))
        pos = [i for i, l in enumerate(linhas) if l[0] == "C800" and l[10] == chave]
        if len(pos) != 1:
            erro("CF-e %s: %d linhas C800" % (chave, len(pos)))
            continue
        c = linhas[pos[0]]
        campos = {"COD_SIT": (c[2], "00"), "NUM_CFE": (c[3], texto(inf, "ide", "nCFe")),
                  "VL_CFE": (c[5], br(dec(inf, "total", "vCFe"))), "VL_PIS": (c[6], br(dec(tot, "vPIS"))),
                  "VL_COFINS": (c[7], br(dec(tot, "vCOFINS"))), "CNPJ_CPF": (c[8], ""),
                  "NR_SAT": (c[9], texto(inf, "ide", "nserieSAT")), "VL_DESC": (c[11], br(dec(tot, "vDesc") + dec(inf, "total", "DescAcrEntr", "vDescSubtot"))),
                  "VL_MERC": (c[12], br(dec(tot, "vProd"))),
                  "VL_OUT_DA": (c[13], br(dec(tot, "vOutro") + dec(inf, "total", "DescAcrEntr", "vAcresSubtot"))),
                  "VL_ICMS": (c[14], br(dec(tot, "vICMS")))}
        for campo, (achado, esperado) in campos.items():
            if achado != esperado:
                erro("CF-e %s: C800 %s %s, no CF-e %s" % (chave, campo, achado, esperado))
        confere_linhas("CF-e %s C850" % chave, [tuple(l[1:7]) for l in filhos_de(linhas, pos[0], "C850")],
                       [(k[0], k[1], k[2], br(v[0]), br(v[1]), br(v[2])) for k, v in esperadas.items()])

    notas_canceladas = set()
    for arq in sorted(glob.glob(op.nfce_canc)) if op.nfce_canc else []:
        raiz = ET.parse(arq).getroot()
        valores = {nome(x): (x.text or "").strip() for x in raiz.iter()}
        if op.dia and valores.get("dhEvento", "")[:10].replace("-", "") != op.dia:
            continue
        if valores.get("tpEvento") == "110111" and valores.get("cStat") in ("135", "155"):
            notas_canceladas.add(valores.get("chNFe"))
    for chave in notas_canceladas:
        achadas = [l for l in linhas if l[0] == "C100" and l[8] == chave]
        esperada = ["C100", "1", "0", "", "65", "02", str(int(chave[22:25])), str(int(chave[25:34])), chave] + [""] * 20
        if achadas != [esperada]:
            erro("NFC-e cancelada %s: %s" % (chave, achadas))

    for arq in sorted(glob.glob(op.nfce)) if op.nfce else []:
        raiz = ET.parse(arq).getroot()
        inf = next(x for x in raiz.iter() if nome(x) == "infNFe")
        chave = inf.get("Id", "")[3:]
        if chave in notas_canceladas or (op.dia and texto(inf, "ide", "dhEmi")[:10].replace("-", "") != op.dia):
            continue
        documentos += 1
        tot = filho(inf, "total", "ICMSTot")
        esperadas = defaultdict(lambda: [Decimal(0)] * 4)
        for det in (x for x in inf if nome(x) == "det"):
            campos, sit, proprio = icms_do_item(det)
            aliq = Decimal(campos.get("pICMS", "0"))
            g = esperadas[(sit, texto(det, "prod", "CFOP"), br(aliq))]
            g[0] += (dec(det, "prod", "vProd") - dec(det, "prod", "vDesc") + dec(det, "prod", "vFrete")
                     + dec(det, "prod", "vSeg") + dec(det, "prod", "vOutro") + Decimal(campos.get("vICMSST", "0"))
                     + dec(det, "imposto", "IPI", "IPITrib", "vIPI"))
            g[1] += Decimal(campos.get("vBC", "0"))
            g[2] += Decimal(campos.get("vICMS", "0"))
            g[3] += Decimal(campos.get("vICMSST", "0"))
            if proprio:
                debitos += Decimal(campos.get("vICMS", "0"))
        pos = [i for i, l in enumerate(linhas) if l[0] == "C100" and l[8] == chave]
        if len(pos) != 1:
            erro("NFC-e %s: %d linhas C100" % (chave, len(pos)))
            continue
        c = linhas[pos[0]]
        campos = {"COD_MOD": (c[4], "65"), "COD_SIT": (c[5], "00"), "VL_DOC": (c[11], br(dec(tot, "vNF"))),
                  "VL_DESC": (c[13], br(dec(tot, "vDesc"))), "VL_MERC": (c[15], br(dec(tot, "vProd"))),
                  "VL_BC_ICMS": (c[20], br(dec(tot, "vBC"))), "VL_ICMS": (c[21], br(dec(tot, "vICMS"))),
                  "VL_PIS": (c[25], ""), "VL_COFINS": (c[26], "")}
        for campo, (achado, esperado) in campos.items():
            if achado != esperado:
                erro("NFC-e %s: C100 %s %s, na NFC-e %s" % (chave, campo, achado, esperado))
        confere_linhas("NFC-e %s C190" % chave,
                       [tuple(l[1:7]) + (l[8],) for l in filhos_de(linhas, pos[0], "C190")],
                       [(k[0], k[1], k[2], br(v[0]), br(v[1]), br(v[2]), br(v[3])) for k, v in esperadas.items()])

    e110 = [l for l in linhas if l[0] == "E110"]
    if len(e110) != 1 or e110[0][1] != br(debitos):
        erro("E110 VL_TOT_DEBITOS %s, soma dos documentos %s" % (e110[0][1] if e110 else "ausente", br(debitos)))
    # The amounts due add up to what E110 leaves to pay, each under the state's revenue code.
    e116 = [l for l in linhas if l[0] == "E116"]
    for l in e116:
        if not l[4]:
            erro("E116 de %s sem COD_REC" % l[2])
    if len(e110) == 1:
        devido = Decimal(e110[0][12].replace(",", ".")) + Decimal(e110[0][14].replace(",", "."))
        soma = sum((Decimal(l[2].replace(",", ".")) for l in e116), Decimal(0))
        if soma != devido:
            erro("E116 soma %s, E110 deixa a recolher %s" % (br(soma), br(devido)))
    if documentos == 0:
        erro("nenhum documento conferido")
    for e in erros:
        print(e)
    print("%d documentos conferidos, %d diferenças" % (documentos, len(erros)))
    return 1 if erros else 0


if __name__ == "__main__":
    sys.exit(main())
