// Where the window's settings live: ~/.config/kestrova.example.org/kestrova.conf
// (QSettings is named after the organization and the program).
#pragma once

#include <QCoreApplication>

namespace kestrova {

inline void NameOrganization() {
  QCoreApplication::setOrganizationName(QStringLiteral("kestrova.example.org"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("kestrova.example.org"));
}

}  // namespace kestrova
