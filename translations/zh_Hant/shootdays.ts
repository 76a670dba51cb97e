<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant" sourcelanguage="zh_CN">
<context>
    <name>shootdays</name>
    <message>
        <source>未填写场景</source>
        <translation>未填寫場景</translation>
    </message>
    <message>
        <source>%lld 秒</source>
        <translation>%lld 秒</translation>
    </message>
    <message>
        <source>%lld 分</source>
        <translation>%lld 分</translation>
    </message>
    <message>
        <source>%lld 分 %lld 秒</source>
        <translation>%lld 分 %lld 秒</translation>
    </message>
    <message>
        <source>%lld / %lld</source>
        <translation>%lld / %lld</translation>
    </message>
    <message>
        <source>尚未配置天气服务，请手动填写天气。</source>
        <translation>尚未設定天氣服務，請手動填寫天氣。</translation>
    </message>
    <message>
        <source>该日期超出 7 天预报范围，请手填天气。</source>
        <translation>該日期超出 7 天預報範圍，請手動填寫天氣。</translation>
    </message>
    <message>
        <source>天气服务返回异常（%@）。</source>
        <translation>天氣服務回傳異常（%@）。</translation>
    </message>
    <message>
        <source>天气获取失败</source>
        <translation>天氣取得失敗</translation>
    </message>
    <message>
        <source>拍摄日未能同步：%@</source>
        <translation>拍攝日未能同步：%@</translation>
    </message>
    <message>
        <source>拍摄日未能删除：%@</source>
        <translation>拍攝日未能刪除：%@</translation>
    </message>
    <message>
        <source>拍摄计划</source>
        <translation>拍攝計畫</translation>
    </message>
    <message>
        <source>%lld 个场景 · %lld 个镜头 · 合计 %@</source>
        <translation>%lld 個場景 · %lld 個鏡頭 · 合計 %@</translation>
    </message>
    <message>
        <source>（续）</source>
        <translation>（續）</translation>
    </message>
    <message>
        <source>%lld 个镜头 · %@</source>
        <translation>%lld 個鏡頭 · %@</translation>
    </message>
    <message>
        <source>%lld 个拍摄日的数据无法读取，本机保留原样</source>
        <translation>%lld 個拍攝日的資料無法讀取，本機保留原樣</translation>
    </message>
    <message>
        <source>未能保存本机更改，请重试：%@</source>
        <translation>未能儲存本機變更，請重試：%@</translation>
    </message>
</context>
</TS>
