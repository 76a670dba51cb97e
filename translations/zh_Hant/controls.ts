<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
<context>
    <name>controls</name>
    <message>
        <source>yyyy 年 M 月 d 日</source>
        <translation>yyyy 年 M 月 d 日</translation>
    </message>
    <message>
        <source>yyyy 年 M 月</source>
        <translation>yyyy 年 M 月</translation>
    </message>
    <message>
        <source>yyyy 年</source>
        <translation>yyyy 年</translation>
    </message>
    <message>
        <source>选择年份与月份</source>
        <translation>選擇年份與月份</translation>
    </message>
    <message>
        <source>今天</source>
        <translation>今天</translation>
    </message>
    <message>
        <source>时</source>
        <translation>時</translation>
    </message>
    <message>
        <source>分</source>
        <translation>分</translation>
    </message>
    <message>
        <source>灰</source>
        <translation>灰</translation>
    </message>
    <message>
        <source>红</source>
        <translation>紅</translation>
    </message>
    <message>
        <source>橙</source>
        <translation>橙</translation>
    </message>
    <message>
        <source>黄</source>
        <translation>黃</translation>
    </message>
    <message>
        <source>绿</source>
        <translation>綠</translation>
    </message>
    <message>
        <source>蓝</source>
        <translation>藍</translation>
    </message>
    <message>
        <source>紫</source>
        <translation>紫</translation>
    </message>
    <message>
        <source>粉</source>
        <translation>粉</translation>
    </message>
    <message>
        <source>搜索或新建选项</source>
        <translation>搜尋或新增選項</translation>
    </message>
    <message>
        <source>搜索选项</source>
        <translation>搜尋選項</translation>
    </message>
    <message>
        <source>新建「%@」</source>
        <translation>新增「%@」</translation>
    </message>
    <message>
        <source>没有匹配的选项</source>
        <translation>沒有符合的選項</translation>
    </message>
    <message>
        <source>输入名称新建第一个选项</source>
        <translation>輸入名稱新增第一個選項</translation>
    </message>
    <message>
        <source>还没有选项</source>
        <translation>還沒有選項</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>编辑选项…</source>
        <translation>編輯選項…</translation>
    </message>
    <message>
        <source>编辑选项</source>
        <translation>編輯選項</translation>
    </message>
    <message>
        <source>添加选项</source>
        <translation>新增選項</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>儲存</translation>
    </message>
    <message>
        <source>选项名称</source>
        <translation>選項名稱</translation>
    </message>
    <message>
        <source>删除选项（用到它的格子会变成空）</source>
        <translation>刪除選項（用到它的格子會變成空白）</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>顏色</translation>
    </message>
    <message>
        <source>无法打开浏览器</source>
        <translation>無法打開瀏覽器</translation>
    </message>
    <message>
        <source>没有可以打开链接的浏览器。链接已复制，可以粘贴到浏览器里打开：%@</source>
        <translation>沒有可以打開連結的瀏覽器。連結已複製，可以貼到瀏覽器裡打開：%@</translation>
    </message>
    <message>
        <source>好</source>
        <translation>好</translation>
    </message>
    <message>
        <source>最多 %lld 个字，多出的部分没有加入。</source>
        <translation>最多 %lld 個字，多出的部分沒有加入。</translation>
    </message>
    <message>
        <source>%lld 字节</source>
        <translation>%lld 位元組</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>資料夾</translation>
    </message>
    <message>
        <source>%@ 文件</source>
        <translation>%@ 檔案</translation>
    </message>
</context>
</TS>
