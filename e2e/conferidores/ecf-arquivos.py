#!/usr/bin/env python3
"""A fiscal-printer day's files against the printer itself, read from outside the program.

ecf-arquivos.py --ecf PRINTOUT --crz N --totalizador CODE=KIND ... [--efd GLOB] [--sintegra GLOB]
                [--registros GLOB] [--banco FILE --senha PASSWORD]

PRINTOUT is ecfemu's printout (`ecf imprime`): its coupons, each item with its totaliser code,
and its last Z, which must be the Z of CRZ N. Each CODE=KIND of --totalizador names what a code of this
printer is: T18,00 (a rate), F (substitution), I (exempt) or N (not taxed). The products' CST,
CFOP and id come from the database (--banco, the counter's embedded one by default).

EFD: 0100 with no field of zeros alone, C400 and the Z's C405 (day, CRO, CRZ, last COO, GT, gross sales), its C420 (one per
totaliser the Z holds, cancellations as Can-T), a C460 per coupon of the Z's COO range (a
cancelled one bare, situation 02), each coupon's C470 per item not cancelled, C490 per situation,
CFOP and rate summed from the coupons, each family's C490 equal to the Z's totaliser, and E110's
debits equal to the C490 ICMS. Sintegra: the Z's 60M and 60A. Registry file: R02 and R03.
Prints every difference; exits 1 when there is one.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
from collections import defaultdict
from decimal import Decimal, ROUND_HALF_UP

erros = []


def erro(texto):
    erros.append(texto)


def br(v):
    return str(Decimal(v).quantize(Decimal("0.01"), ROUND_HALF_UP)).replace(".", ",")


def num_br(t):
    return Decimal(t.replace(".", "").replace(",", ".")) if t else Decimal(0)


def centavos(v, largura):
    return str(int((Decimal(v) * 100).quantize(Decimal(1), ROUND_HALF_UP))).zfill(largura)


def le_impressao(arq, crz):
    """The Z line and the coupons of ecfemu's printout."""
    z, cupons, cupom = None, [], None
    for l in open(arq, encoding="utf-8", errors="replace"):
        l = l.rstrip("\n")
        m = re.match(r"Z CRZ (\d+) CRO (\d+) COO (\d+) a (\d+) movimento (\S+) venda bruta (\S+) GT (\S+) "
                     r"cancelamentos (\S+) descontos (\S+)(.*)", l)
        if m:
            tot = [x.rsplit(" ", 1) for x in m.group(10).split(" | ")[1:]]
            z = {"crz": int(m.group(1)), "cro": int(m.group(2)), "coo_ini": int(m.group(3)),
                 "coo_fin": int(m.group(4)), "dia": m.group(5), "vb": Decimal(m.group(6)), "gt": Decimal(m.group(7)),
                 "canc": Decimal(m.group(8)), "desc": Decimal(m.group(9)),
                 "tot": [(c.strip(), Decimal(v)) for c, v in tot]}
            continue
        m = re.match(r"cupom COO (\d+) CCF \d+( CANCELADO| ABERTO)?$", l)
        if m:
            cupom = {"coo": int(m.group(1)), "cancelado": m.group(2) == " CANCELADO",
                     "aberto": m.group(2) == " ABERTO", "itens": [], "total": None}
            cupons.append(cupom)
            continue
        m = re.match(r"  item \d+ (\S+) (\S+) x (\S+) = (\S+) (\S+)( cancelado)?$", l)
        if m and cupom:
            cupom["itens"].append({"ean": m.group(1), "qtd": Decimal(m.group(2)), "total": Decimal(m.group(4)),
                                   "codigo": m.group(5), "cancelado": bool(m.group(6))})
            continue
        m = re.match(r"  total (\S+)$", l)
        if m and cupom:
            cupom["total"] = Decimal(m.group(1))
            continue
        if not l.startswith("  "):
            cupom = None
    if z is None or z["crz"] != crz:
        erro("a última Z da impressora não é a CRZ %d: %s" % (crz, z and z["crz"]))
        return None, []
    return z, [c for c in cupons if z["coo_ini"] <= c["coo"] <= z["coo_fin"] and not c["aberto"]]


def le_produtos(banco, senha):
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    sql = ("set heading off;\nselect 'P', id, ean13, cst_interno, cfop_interno from produtos;\n")
    r = subprocess.run(["isql-fb", "-q", "-user", "SYSDBA", "-password", senha, banco], input=sql,
                       capture_output=True, text=True, env=env, timeout=60)
    if r.returncode != 0:
        erro("isql-fb: %s" % (r.stderr or r.stdout).strip())
    produtos = {}
    for l in r.stdout.splitlines():
        p = l.split()
        if len(p) == 5 and p[0] == "P":
            produtos[p[2]] = {"id": p[1], "cst": p[3], "cfop": p[4]}
    return produtos


def linhas_de(padrao, inicio):
    """The one file of the glob whose first bytes are `inicio`, split by its layout."""
    achados = [a for a in sorted(glob.glob(padrao)) if open(a, "rb").read(len(inicio)) == inicio]
    if len(achados) != 1:
        erro("um arquivo que começa com %r esperado em %s, achados %d" % (inicio.decode(), padrao, len(achados)))
        return None
    with open(achados[0], encoding="latin-1") as f:
        return [l.rstrip("\r\n") for l in f]


# The family of a totaliser kind and the situation (without the origin) its items carry.
SITUACAO = {"F": "60", "I": "40", "N": "41", "T": "00"}


def confere_efd(linhas, z, cupons, tipo, produtos):
    regs = [l.split("|")[1:-1] for l in linhas if l.startswith("|")]
    for r in regs:
        if r[0] == "0100" and any(c and set(c) == {"0"} for c in r[1:]):
            erro("0100 com um campo só de zeros: %s" % r)
    if not any(r[0] == "C400" and r[1] == "2D" for r in regs):
        erro("C400 de modelo 2D ausente")
    inteiro = lambda t: int(t) if t.isdigit() else None
    pos = [i for i, r in enumerate(regs) if r[0] == "C405" and inteiro(r[3]) == z["crz"]]
    if len(pos) != 1:
        erro("C405 da CRZ %d: %d linhas" % (z["crz"], len(pos)))
        return
    ini = pos[0]
    fim = next((i for i in range(ini + 1, len(regs)) if regs[i][0] in ("C400", "C405", "C990")), len(regs))
    filhos = regs[ini + 1:fim]
    c405 = regs[ini]
    dia = z["dia"][8:10] + z["dia"][5:7] + z["dia"][0:4]
    for campo, achado, esperado in (("DT_DOC", c405[1], dia), ("CRO", inteiro(c405[2]), z["cro"]),
                                    ("NUM_COO_FIN", inteiro(c405[4]), z["coo_fin"]), ("GT_FIN", c405[5], br(z["gt"])),
                                    ("VL_BRT", c405[6], br(z["vb"]))):
        if achado != esperado:
            erro("C405 %s %s, na impressora %s" % (campo, achado, esperado))

    # C420: each totaliser of the Z with an amount, named as the layout names it
    esperadas, familia_z = [], defaultdict(Decimal)
    for codigo, valor in z["tot"]:
        if valor <= 0:
            continue
        k = tipo[codigo]
        familia_z[(k[0], k[1:])] += valor
        if k[0] == "T":
            indice = int(re.sub(r"\D", "", codigo) or 0)
            esperadas.append(("%02dT%s" % (indice, centavos(num_br(k[1:]), 4)), br(valor)))
        else:
            esperadas.append((k[0] + "1", br(valor)))
    if z["canc"] > 0:
        esperadas.append(("Can-T", br(z["canc"])))
    if z["desc"] > 0:
        esperadas.append(("DT", br(z["desc"])))
    achadas = [(r[1], r[2]) for r in filhos if r[0] == "C420"]
    if sorted(achadas) != sorted(esperadas):
        erro("C420: no arquivo %s, na Z %s" % (sorted(achadas), sorted(esperadas)))

    # C460/C470 per coupon; C490 summed from the coupons' items
    c460 = [i for i, r in enumerate(filhos) if r[0] == "C460"]
    por_coo = {}
    for i in c460:
        por_coo.setdefault(inteiro(filhos[i][3]), []).append(i)
    resumo = defaultdict(lambda: [Decimal(0)] * 3)
    soma_docs = Decimal(0)
    for c in cupons:
        coo = "%06d" % c["coo"]
        achado = por_coo.pop(c["coo"], [])
        if len(achado) != 1:
            erro("cupom %s: %d linhas C460" % (coo, len(achado)))
            continue
        r = filhos[achado[0]]
        itens = []
        for x in filhos[achado[0] + 1:]:
            if x[0] != "C470":
                break
            itens.append(x)
        if c["cancelado"]:
            if r[:3] + r[4:] != ["C460", "2D", "02"] + [""] * 6 or itens:
                erro("cupom cancelado %s: %s e %d C470" % (coo, r, len(itens)))
            continue
        soma_docs += c["total"]
        if r[2] != "00" or r[4] != dia or r[5] != br(c["total"]):
            erro("cupom %s: C460 %s, na impressora situação 00, dia %s, valor %s" % (coo, r[1:6], dia, br(c["total"])))
        esperados = []
        for it in c["itens"]:
            if it["cancelado"]:
                continue
            k = tipo.get(it["codigo"])
            p = produtos.get(it["ean"])
            if not k or not p:
                erro("cupom %s: item %s de totalizador %s sem tipo ou produto" % (coo, it["ean"], it["codigo"]))
                continue
            if p["cst"][1:] != SITUACAO[k[0]]:
                erro("produto %s de CST %s vendido no totalizador %s (%s)" % (it["ean"], p["cst"], it["codigo"], k))
            aliq = num_br(k[1:]) if k[0] == "T" else Decimal(0)
            esperados.append((p["id"], it["qtd"], br(it["total"]), p["cst"], p["cfop"], br(aliq)))
            g = resumo[(p["cst"], p["cfop"], br(aliq))]
            g[0] += it["total"]
            g[1] += it["total"] if aliq else 0
        achados = [(x[1], num_br(x[2]), x[5], x[6], x[7], x[8]) for x in itens]
        if sorted(achados) != sorted(esperados):
            erro("cupom %s C470: no arquivo %s, na impressora %s" % (coo, sorted(achados), sorted(esperados)))
    for coo, i in por_coo.items():
        erro("C460 do COO %s, que não é cupom da Z na impressora" % coo)

    c490 = [r for r in filhos if r[0] == "C490"]
    esperadas = []
    debitos = Decimal(0)
    for (cst, cfop, aliq), (opr, bc, _) in resumo.items():
        icms = (bc * num_br(aliq) / 100).quantize(Decimal("0.01"), ROUND_HALF_UP)
        if cst[1:] in ("00", "10", "20", "70"):
            debitos += icms
        esperadas.append((cst, cfop, aliq, br(opr), br(bc), br(icms)))
    achadas = [tuple(r[1:7]) for r in c490]
    if sorted(achadas) != sorted(esperadas):
        erro("C490: no arquivo %s, pelos cupons %s" % (sorted(achadas), sorted(esperadas)))
    # each family's C490 is the Z's totaliser of that family; all of them add up to the coupons
    familia_f = defaultdict(Decimal)
    for r in c490:
        fam = next(f for f, s in SITUACAO.items() if s == r[1][1:]) if r[1][1:] in SITUACAO.values() else "?"
        familia_f[(fam, r[3] if fam == "T" else "")] += num_br(r[4])
    familia_z2 = {(f, (br(num_br(a)) if f == "T" else "")): v for (f, a), v in familia_z.items()}
    if {k: br(v) for k, v in familia_f.items()} != {k: br(v) for k, v in familia_z2.items()}:
        erro("C490 por situação %s, totalizadores da Z %s" % (dict(familia_f), familia_z2))
    soma_c490 = sum((num_br(r[4]) for r in c490), Decimal(0))
    if soma_c490 != soma_docs:
        erro("C490 soma %s, C460 soma %s" % (br(soma_c490), br(soma_docs)))
    e110 = [r for r in regs if r[0] == "E110"]
    if len(e110) != 1 or e110[0][1] != br(debitos):
        erro("E110 VL_TOT_DEBITOS %s, soma do ICMS dos cupons %s" % (e110[0][1] if e110 else "ausente", br(debitos)))


def esperados_60a(z, tipo):
    out = []
    for codigo, valor in z["tot"]:
        if valor > 0:
            k = tipo[codigo]
            out.append((centavos(num_br(k[1:]), 4) if k[0] == "T" else k[0], centavos(valor, 12)))
    if z["canc"] > 0:
        out.append(("CANC", centavos(z["canc"], 12)))
    if z["desc"] > 0:
        out.append(("DESC", centavos(z["desc"], 12)))
    return sorted(out)


def confere_sintegra(linhas, z, tipo):
    dia = z["dia"].replace("-", "")
    m = [l for l in linhas if l.startswith("60M") and l[3:11] == dia and l[48:54] == "%06d" % z["crz"]]
    if len(m) != 1:
        erro("60M do dia %s, CRZ %d: %d linhas" % (dia, z["crz"], len(m)))
        return
    l = m[0]
    for campo, achado, esperado in (("tamanho", str(len(l)), "126"), ("modelo", l[34:36], "2D"),
                                    ("COO inicial", l[36:42], "%06d" % z["coo_ini"]),
                                    ("COO final", l[42:48], "%06d" % z["coo_fin"]), ("CRO", l[54:57], "%03d" % z["cro"]),
                                    ("venda bruta", l[57:73], centavos(z["vb"], 16)), ("GT", l[73:89], centavos(z["gt"], 16))):
        if achado != esperado:
            erro("60M %s %s, na impressora %s" % (campo, achado, esperado))
    serie = l[11:31]
    achadas = sorted((a[31:35].strip(), a[35:47]) for a in linhas
                     if a.startswith("60A") and a[3:11] == dia and a[11:31] == serie and int(a[35:47] or 0) > 0)
    if achadas != esperados_60a(z, tipo):
        erro("60A: no arquivo %s, na Z %s" % (achadas, esperados_60a(z, tipo)))


def confere_registros(linhas, z, tipo):
    crz = "%06d" % z["crz"]
    r02 = [l for l in linhas if l.startswith("R02") and l[46:52] == crz]
    if len(r02) != 1:
        erro("R02 da CRZ %d: %d linhas" % (z["crz"], len(r02)))
    else:
        l = r02[0]
        for campo, achado, esperado in (("tamanho", str(len(l)), "104"), ("COO", l[52:61], "%09d" % z["coo_fin"]),
                                        ("CRO", l[61:67], "%06d" % z["cro"]),
                                        ("dia do movimento", l[67:75], z["dia"].replace("-", "")),
                                        ("venda bruta", l[89:103], centavos(z["vb"], 14))):
            if achado != esperado:
                erro("R02 %s %s, na impressora %s" % (campo, achado, esperado))
    esperadas = []
    for codigo, valor in z["tot"]:
        if valor > 0:
            k = tipo[codigo]
            esperadas.append(("T" + centavos(num_br(k[1:]), 4) if k[0] == "T" else k[0] + "1", centavos(valor, 13)))
    if z["canc"] > 0:
        esperadas.append(("Can-T", centavos(z["canc"], 13)))
    if z["desc"] > 0:
        esperadas.append(("DT", centavos(z["desc"], 13)))
    # a rate's totaliser is its position and T and the rate: the position is the file's own
    achadas = sorted((l[52:59].strip()[2:] if l[54:55] == "T" else l[52:59].strip(), l[59:72]) for l in linhas
                     if l.startswith("R03") and l[46:52] == crz and int(l[59:72] or 0) > 0)
    if achadas != sorted(esperadas):
        erro("R03: no arquivo %s, na Z %s" % (achadas, sorted(esperadas)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ecf", required=True)
    ap.add_argument("--crz", type=int, required=True)
    ap.add_argument("--totalizador", nargs="+", default=[])
    ap.add_argument("--efd")
    ap.add_argument("--sintegra")
    ap.add_argument("--registros")
    ap.add_argument("--banco", default=os.path.join("Dados", "DADOS.GDB"))
    ap.add_argument("--senha")
    op = ap.parse_args()
    tipo = dict(t.split("=", 1) for t in op.totalizador)
    z, cupons = le_impressao(op.ecf, op.crz)
    if z:
        faltam = [c for c, v in z["tot"] if v > 0 and c not in tipo]
        if faltam:
            erro("totalizadores da Z sem --totalizador: %s" % faltam)
    if z and not erros:
        if op.efd:
            linhas = linhas_de(op.efd, b"|0000|")
            if linhas is not None:
                confere_efd(linhas, z, cupons, tipo, le_produtos(op.banco, op.senha) if op.senha else {})
        if op.sintegra:
            linhas = linhas_de(op.sintegra, b"10")
            if linhas is not None:
                confere_sintegra(linhas, z, tipo)
        if op.registros:
            linhas = linhas_de(op.registros, b"U1")
            if linhas is not None:
                confere_registros(linhas, z, tipo)
    for e in erros:
        print(e)
    print("CRZ %d: %d cupons conferidos, %d diferenças" % (op.crz, len(cupons), len(erros)))
    return 1 if erros else 0


if __name__ == "__main__":
    sys.exit(main())
