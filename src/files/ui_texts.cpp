/*
 * Supplies the built-in message texts and fills in their placeholders. Callers pick a text by its
 * index, and FormatNumber hands its number as decimal text to FormatText, which does the
 * replacing.
 */
#include "files/ui_texts.hpp"

namespace k42 {

std::array<std::string, MessageTexts::kCount> MessageTexts::Defaults() {
    // Position is meaning here: the constants in namespace message and the language file keys
    // count on it. The two empty entries hold places 31 and 32, so removing one would shift every
    // text after it.
    return {
        "控制器需要新版本软件才能联接 - %d.xx \n         请联系供货商",
        "版本不匹配",
        "控制器应该用 - %d.xx 版本的软件联接",
        "控制器版本过旧",
        "新的固件版本，是否升级控制器! !",
        "固件更新",
        "建议使用 - %d.%dx 版本的软件联接 \n   否则某些功能将无法使用",
        "软件版本更新",
        "配置文件载入成功!",
        "载入成功",
        "文件读取出错，该配置文件可能已损坏!",
        "文件出错",
        "需要使用 %d.xx 版本的软件打开该配置文件!",
        "软件版本不匹配",
        "与当前控制器版本不符，可能会导致控制器无法正常工作！\n           你确定要载入该配置文件？",
        "版本不匹配",
        "ECU固件已损坏，请重新下载！",
        "警告",
        "你确定要恢复到出厂设定？",
        "恢复到出厂设定",
        "没有可连接的燃气ECU！",
        "错误",
        "密码输入错误！",
        "两次密码输入不一致，请重新输入！",
        "密码输入错误，设置失败！",
        "软件升级",
        "请将发动机熄火！并将点火钥匙打到ON位置！",
        "注意！！！请务必牢记密码，一旦忘记将无法修改或清除已设置密码，重装软件也无法清除已设置密码。请再次确认密码！",
        "设置密码已清除！",
        "输入数据非法，请重新输入！",
        "选中该选项有可能导致车辆在滑行过程中自动转油！！！",
        "",
        "",
        "控制器不接受参数 %s，配置文件未能完全载入！",
        "与控制器的连接中断，配置文件未能完全载入！",
        "没有打开串口 %s 的权限：请将当前用户加入 dialout 组（sudo usermod -aG dialout 用户名），重新登录后再试。",
        "自动标定正在进行，请先完成或停止标定，再载入配置文件！",
        "自动标定完成后已重新读取控制器参数，配置文件未能完全载入！",
        "切换语言后已重新读取控制器参数，配置文件未能完全载入！",
        "控制器已恢复出厂设定，配置文件未能完全载入！",
    };
}

// Language files may hold any text; only the first "%d" is replaced, so a stray conversion in a translated
// text can never read past the arguments.
std::string FormatNumber(const std::string& text, int value) { return FormatText(text, std::to_string(value)); }

std::string FormatText(const std::string& text, const std::string& value) {
    // One call fills one placeholder, so a text with "%d.%dx" needs two: 3 and then 2 give "3.2x".
    const auto at = text.find('%');
    // The bounds test covers a "%" that ends the text; text without a usable placeholder comes
    // back unchanged.
    if (at == std::string::npos || at + 1 >= text.size() || (text[at + 1] != 'd' && text[at + 1] != 's')) return text;
    return text.substr(0, at) + value + text.substr(at + 2);
}

}  // namespace k42
