<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
<context>
    <name>editing</name>
    <message>
        <source>正在准备</source>
        <translation>正在準備</translation>
    </message>
    <message>
        <source>正在上传</source>
        <translation>正在上傳</translation>
    </message>
    <message>
        <source>正在压缩 GIF</source>
        <translation>正在壓縮 GIF</translation>
    </message>
    <message>
        <source>请先复制一张图片，或在文件管理器中复制图片文件。</source>
        <translation>請先複製一張圖片，或在檔案管理員中複製圖片檔案。</translation>
    </message>
    <message>
        <source>每个镜头最多可以添加 9 张参考图。</source>
        <translation>每個鏡頭最多可以新增 9 張參考圖。</translation>
    </message>
    <message>
        <source>图片没有成功上传，请检查网络后重试。</source>
        <translation>圖片沒有成功上傳，請檢查網路後重試。</translation>
    </message>
    <message>
        <source>%lld 张图片中已添加 %lld 张，其余的没有成功添加。</source>
        <translation>%lld 張圖片中已新增 %lld 張，其餘的沒有成功新增。</translation>
    </message>
    <message>
        <source>%lld 张图片中已上传 %lld 张，其余的会在网络恢复后上传。</source>
        <translation>%lld 張圖片中已上傳 %lld 張，其餘的會在網路恢復後上傳。</translation>
    </message>
    <message>
        <source>图片已添加，网络恢复后会自动上传。</source>
        <translation>圖片已新增，網路恢復後會自動上傳。</translation>
    </message>
    <message>
        <source>改状态</source>
        <translation>改狀態</translation>
    </message>
    <message>
        <source>改标签</source>
        <translation>改標籤</translation>
    </message>
    <message>
        <source>调整顺序</source>
        <translation>調整順序</translation>
    </message>
    <message>
        <source>加镜头</source>
        <translation>加鏡頭</translation>
    </message>
    <message>
        <source>插入镜头</source>
        <translation>插入鏡頭</translation>
    </message>
    <message>
        <source>复制镜头</source>
        <translation>複製鏡頭</translation>
    </message>
    <message>
        <source>删除镜头</source>
        <translation>刪除鏡頭</translation>
    </message>
    <message>
        <source>删除参考图</source>
        <translation>刪除參考圖</translation>
    </message>
    <message>
        <source>设为封面</source>
        <translation>設為封面</translation>
    </message>
    <message>
        <source>已复制 %lld 个镜头到「%@」</source>
        <translation>已複製 %lld 個鏡頭到「%@」</translation>
    </message>
    <message>
        <source>已复制 %lld 个镜头到「%@」，%lld 张参考图未能复制</source>
        <translation>已複製 %lld 個鏡頭到「%@」，%lld 張參考圖未能複製</translation>
    </message>
    <message>
        <source>没有「%@」的编辑权限，%lld 个镜头未能复制</source>
        <translation>沒有「%@」的編輯權限，%lld 個鏡頭未能複製</translation>
    </message>
    <message>
        <source>已复制 %lld 个镜头到「%@」，%lld 个镜头因没有编辑权限未能复制</source>
        <translation>已複製 %lld 個鏡頭到「%@」，%lld 個鏡頭因沒有編輯權限未能複製</translation>
    </message>
    <message>
        <source>移除标签 </source>
        <translation>移除標籤 </translation>
    </message>
    <message>
        <source>添加“</source>
        <translation>新增“</translation>
    </message>
    <message>
        <source>不再推荐</source>
        <translation>不再推薦</translation>
    </message>
    <message>
        <source>输入标签时，只会推荐项目里正在使用的标签和 A-Roll、B-Roll；输入文字后也会推荐你其他项目里正在使用的匹配标签。在候选里点「×」可以不再推荐某个标签，已经打在镜头上的标签不受影响。</source>
        <translation>輸入標籤時，只會推薦專案裡正在使用的標籤和 A-Roll、B-Roll；輸入文字後也會推薦你其他專案裡正在使用的相符標籤。在候選裡點「×」可以不再推薦某個標籤，已經打在鏡頭上的標籤不受影響。</translation>
    </message>
    <message>
        <source>已隐藏的标签</source>
        <translation>已隱藏的標籤</translation>
    </message>
    <message>
        <source>恢复推荐</source>
        <translation>恢復推薦</translation>
    </message>
    <message>
        <source>没有隐藏的标签。</source>
        <translation>沒有隱藏的標籤。</translation>
    </message>
    <message>
        <source>加载中…</source>
        <translation>載入中…</translation>
    </message>
    <message>
        <source>已恢复推荐「%@」</source>
        <translation>已恢復推薦「%@」</translation>
    </message>
    <message>
        <source>恢复失败，请稍后重试</source>
        <translation>恢復失敗，請稍後重試</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>選擇</translation>
    </message>
    <message>
        <source>选择参考图</source>
        <translation>選擇參考圖</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>圖片</translation>
    </message>
    <message>
        <source>无法读取这个图片文件，它可能已损坏。</source>
        <translation>無法讀取這個圖片檔案，它可能已損壞。</translation>
    </message>
</context>
</TS>
