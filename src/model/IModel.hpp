#pragma once
namespace tarvek { class IModel { public: IModel() = default; }; }
