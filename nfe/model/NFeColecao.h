#pragma once
// Owning list of the document model: items are created by Add, stay at a fixed address for
// their whole life (callers fill them in place) and are copied deeply with the list.
#include "platform/Exception.h"

#include <memory>
#include <vector>

class EListError : public Exception
{
public:
    using Exception::Exception;
};

template <typename T>
class TNFeColecao
{
public:
    TNFeColecao() = default;
    TNFeColecao(const TNFeColecao &o) { Assign(o); }
    TNFeColecao &operator=(const TNFeColecao &o)
    {
        Assign(o);
        return *this;
    }
    TNFeColecao(TNFeColecao &&) noexcept = default;
    TNFeColecao &operator=(TNFeColecao &&) noexcept = default;

    T &Add()
    {
        m_itens.push_back(std::make_unique<T>());
        return *m_itens.back();
    }
    T &Items(int i) { return *m_itens[indice(i)]; }
    const T &Items(int i) const { return *m_itens[indice(i)]; }
    T &operator[](int i) { return Items(i); }
    const T &operator[](int i) const { return Items(i); }
    int Count() const { return int(m_itens.size()); }
    bool isEmpty() const { return m_itens.empty(); }
    void Delete(int i) { m_itens.erase(m_itens.begin() + indice(i)); }
    void Clear() { m_itens.clear(); }

    // Clears the list and appends one copy of every source item, in order.
    void Assign(const TNFeColecao &Source)
    {
        if (&Source == this)
            return;
        std::vector<std::unique_ptr<T>> novos;
        novos.reserve(Source.m_itens.size());
        for (const auto &item : Source.m_itens)
            novos.push_back(std::make_unique<T>(*item));
        m_itens = std::move(novos);
    }

    friend bool operator==(const TNFeColecao &a, const TNFeColecao &b)
    {
        if (a.m_itens.size() != b.m_itens.size())
            return false;
        for (size_t i = 0; i < a.m_itens.size(); ++i)
            if (!(*a.m_itens[i] == *b.m_itens[i]))
                return false;
        return true;
    }

private:
    size_t indice(int i) const
    {
        if (i < 0 || i >= int(m_itens.size()))
            throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
        return size_t(i);
    }

    std::vector<std::unique_ptr<T>> m_itens;
};
