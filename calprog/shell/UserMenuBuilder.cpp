/*
 * Supplies a builder that makes no user menus: conversion does nothing, and building returns 0
 * whatever the key holds.
 */
#include "calprog/shell/UserMenuBuilder.h"

namespace qyr::shell {

namespace {

class NoUserMenus : public UserMenuBuilder
{
public:
    void ConvertMenuRegistry(const std::string&) override {}
    int BuildCustomMenus(const std::string&, QMenu*) override { return 0; }
};

} // namespace

std::unique_ptr<UserMenuBuilder> MakeNoUserMenus()
{
    return std::make_unique<NoUserMenus>();
}

} // namespace qyr::shell
