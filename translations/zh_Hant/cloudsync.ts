<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
<context>
    <name>Korvana</name>
    <message>
        <source>未能保存本机更改，请重试：%@</source>
        <translation>未能儲存本機變更，請重試：%@</translation>
    </message>
    <message>
        <source>未能保存本机状态，请重试：%@</source>
        <translation>未能儲存本機狀態，請重試：%@</translation>
    </message>
    <message>
        <source>镜头 %@ 尚未同步：%@</source>
        <translation>鏡頭 %@ 尚未同步：%@</translation>
    </message>
    <message>
        <source>镜头 %@ 只同步了一部分，未发送：%@</source>
        <translation>鏡頭 %@ 只同步了一部分，未傳送：%@</translation>
    </message>
    <message>
        <source>镜头 %@ 的参考图找不到了，已跳过：%@</source>
        <translation>鏡頭 %@ 的參考圖找不到了，已略過：%@</translation>
    </message>
    <message>
        <source>镜头拉取失败：%@</source>
        <translation>鏡頭拉取失敗：%@</translation>
    </message>
    <message>
        <source>镜头追赶失败：%@</source>
        <translation>鏡頭追趕失敗：%@</translation>
    </message>
    <message>
        <source>镜头删除失败：%@</source>
        <translation>鏡頭刪除失敗：%@</translation>
    </message>
    <message>
        <source>恢复镜头失败：%@</source>
        <translation>恢復鏡頭失敗：%@</translation>
    </message>
    <message>
        <source>场景时段</source>
        <translation>場景時段</translation>
    </message>
    <message>
        <source>拍摄场景</source>
        <translation>拍攝場景</translation>
    </message>
    <message>
        <source>实拍记录</source>
        <translation>實拍記錄</translation>
    </message>
    <message>
        <source>参考图</source>
        <translation>參考圖</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>標籤</translation>
    </message>
    <message>
        <source>自定义列</source>
        <translation>自訂欄</translation>
    </message>
    <message>
        <source>、</source>
        <translation>、</translation>
    </message>
</context>
</TS>
