#pragma once
// What each scale model says, as its protocol frames it: the request it waits for and the
// reply for a pan that is stable (a weight in grams), unstable, negative or overloaded. Shared
// by scaleemu and the tests that read each model against it. A model whose protocol has no word
// for a state answers nothing while in it (`temEstado`), as such a scale answers only a pan it
// can describe.
#include <cstdio>
#include <string>

namespace quadrosbalanca {

enum class Estado { Estavel, Instavel, Negativo, Sobrecarga };

// The models by their number in the settings (16 is not used).
inline bool modeloValido(int m) { return m >= 1 && m <= 17 && m != 16; }

// Scales that send their frames without being asked (Lider, Libratek).
inline bool fluxoContinuo(int modelo) { return modelo == 11 || modelo == 17; }

// Whether the model's protocol can say that state.
inline bool temEstado(int modelo, Estado e)
{
    switch (e) {
    case Estado::Estavel: return true;
    case Estado::Instavel: return modelo != 3 && modelo != 7;
    case Estado::Negativo: return modelo != 4 && modelo != 11;
    case Estado::Sobrecarga: return modelo != 4 && modelo != 5 && modelo != 6 && modelo != 7 && modelo != 10 && modelo != 11;
    }
    return false;
}

// The request byte(s); empty for the streaming scales.
inline std::string pedido(int modelo)
{
    switch (modelo) {
    case 7: return "P";   // Magna
    case 9: return "W";   // Magellan
    case 11:
    case 17: return "";
    default: return "\x05";
    }
}

namespace detalhe {
inline std::string num(const char *formato, long v)
{
    char b[32];
    std::snprintf(b, sizeof b, formato, v);
    return b;
}
// 1234 grams as "1.234" with `inteiros` digits before the point.
inline std::string kg(long gramas, int inteiros)
{
    char b[32];
    std::snprintf(b, sizeof b, "%0*ld.%03ld", inteiros, gramas / 1000, gramas % 1000);
    return b;
}
inline std::string invertido(std::string s) { return std::string(s.rbegin(), s.rend()); }
const std::string STX = "\x02", ETX = "\x03", SOH = "\x01", CR = "\r";
} // namespace detalhe

// The reply to one request (for the streaming scales: one frame of the stream); empty where the
// protocol has no word for the state.
inline std::string quadro(int modelo, Estado e, long gramas)
{
    using namespace detalhe;
    const char letra = e == Estado::Instavel ? 'I' : e == Estado::Negativo ? 'N' : 'S';
    const bool estavel = e == Estado::Estavel;
    if (!temEstado(modelo, e))
        return "";
    switch (modelo) {
    case 1:   // Filizola and Toledo: STX PPPPP ETX, IIIII / NNNNN / SSSSS
    case 2: return STX + (estavel ? num("%05ld", gramas) : std::string(5, letra)) + ETX;
    case 3: {
        // Toledo 2090: lines of STX, status A, status B (x stable, r negative, s overload),
        // status C, seven digits of grams, five of tare; the fresh one is the second line.
        const char b = e == Estado::Negativo ? 'r' : e == Estado::Sobrecarga ? 's' : 'x';
        const std::string l = STX + "0" + b + "0" + num("%07ld", gramas) + "00000" + CR;
        return l + l;
    }
    case 4: {
        // Toledo 2180: five lines of "`" and the weight in tenths of a kilogram; a moving pan
        // changes from line to line.
        std::string r;
        for (int i = 0; i < 5; ++i)
            r += "`" + num("%06ld", gramas / 100 + (e == Estado::Instavel ? i : 0)) + CR;
        return r;
    }
    case 10:   // Urano POP: the same line, its states as letters
        return "PESO L: " + (estavel ? kg(gramas, 2) : std::string(6, letra)) + "kg";
    case 5: {  // Urano: "PESO L: " and the weight; unstable with a blank before the label
        if (e == Estado::Instavel)
            return "  PESO L: " + kg(gramas, 2) + "kg";
        if (e == Estado::Negativo)
            return "PESO L:-" + kg(gramas, 2) + "kg";
        return "PESO L: " + kg(gramas, 2) + "kg";
    }
    case 6: {
        // LucasTec: four lines of net, tare and gross; a moving pan changes; a tare above the
        // gross weight is a negative one.
        std::string r;
        for (int i = 0; i < 4; ++i) {
            const long g = gramas + (e == Estado::Instavel ? i * 10 : 0);
            if (e == Estado::Negativo)
                r += STX + "N " + kg(0, 1) + " kg L T " + kg(g, 1) + " kg T B " + kg(0, 1) + " kg B " + CR;
            else
                r += STX + "N " + kg(g, 1) + " kg L T " + kg(0, 1) + " kg T B " + kg(g, 1) + " kg B " + CR;
        }
        return r;
    }
    case 7:   // Magna: " weight kg" LF; only the negative has a letter
        return " " + (estavel ? kg(gramas, 2) : std::string(1, 'N')) + "kg\r\n";
    case 8:   // Digitron: STX and seven digits in tens of grams
        return STX + (estavel ? num("%07ld", gramas / 10) : std::string(7, letra)) + ETX;
    case 9:   // Magellan: STX weight ETX
        return STX + (estavel ? kg(gramas, 1) : std::string(5, letra)) + ETX;
    case 11:  // Lider: SOH weight, E (stable) or I (moving), STX
        return SOH + " " + kg(gramas, 2) + (estavel ? "E" : "I") + STX;
    case 12:  // Rinnert and Muller: "+" seven characters ETX
    case 13: return "+" + (estavel ? kg(gramas, 2) : std::string(6, letra)) + ETX;
    case 14: {
        // Saturno: the digits as B0h-B9h, then "E"
        if (!estavel)
            return std::string(5, letra) + "E";
        std::string r;
        for (char c : kg(gramas, 1))
            r += c == '.' ? c : char(0xB0 + (c - '0'));
        return r + "E";
    }
    case 15:  // AFTS: STX and the weight written backwards in seven characters
        return STX + (estavel ? invertido(kg(gramas, 1)) + "  " : std::string(7, letra)) + ETX;
    case 17: {
        // Libratek: ST / US / OL, then the signed weight at the seventh character
        if (e == Estado::Instavel)
            return "US,GS,+" + kg(gramas, 4) + "kg\r\n";
        if (e == Estado::Negativo)
            return "OL,GS,-" + kg(gramas, 4) + "kg\r\n";
        if (e == Estado::Sobrecarga)
            return "OL,GS,+" + kg(gramas, 4) + "kg\r\n";
        return "ST,GS,+" + kg(gramas, 4) + "kg\r\n";
    }
    default: return "";
    }
}

} // namespace quadrosbalanca
