-- Feedback of a review version that another manager deleted while this
-- manager's feedback sheet still showed it: answering an item was refused
-- as "permission denied" (the item had gone with its version, and an
-- unknown id is refused so), so the manager read that they lacked a right.
--
-- A deleted version's items are remembered with their version, so that an
-- answer to one of them is refused as the version is since 0796: "review
-- version deleted" for the version's managers, the refusal of an unknown id
-- for anyone else. Otherwise resolve_review_feedback is as in 0632.

create table app_private.review_feedback_tombstones (
  id        uuid primary key,
  review_id uuid not null references public.project_review_tombstones (id) on delete cascade
);
revoke all on app_private.review_feedback_tombstones from public, anon, authenticated;

create or replace function public.delete_project_review(p_project_id uuid, p_review_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_items uuid[];
begin
  perform app_private.require_review_manager(p_project_id);
  -- The version's row is locked first: no item joins it (a client's
  -- feedback waits for the row) between the listing and the deletion.
  perform 1 from public.project_reviews r where r.id = p_review_id and r.project_id = p_project_id for update;
  select coalesce(array_agg(f.id), '{}') into v_items
    from public.project_review_feedback f where f.review_id = p_review_id;
  delete from public.project_reviews r where r.id = p_review_id and r.project_id = p_project_id;
  if not found then
    -- Deleted already (also by a deletion this one waited for): done.
    if exists (select 1 from public.project_review_tombstones t
                where t.id = p_review_id and t.project_id = p_project_id) then
      return;
    end if;
    raise exception 'permission denied: only the project''s owner and admins manage its client reviews'
      using errcode = '42501';
  end if;
  delete from storage.objects o
   where o.bucket_id = 'review-images'
     and o.name like p_project_id::text || '/' || p_review_id::text || '/%';
  insert into public.project_review_tombstones (id, project_id) values (p_review_id, p_project_id)
    on conflict (id) do nothing;
  insert into app_private.review_feedback_tombstones (id, review_id)
  select i, p_review_id from unnest(v_items) as i
  on conflict (id) do nothing;
end;
$$;

create or replace function public.resolve_review_feedback(
  p_feedback_id uuid, p_reply text, p_resolved boolean,
  p_expected_reply text default null, p_expected_resolved boolean default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_review uuid;
  v_kind text;
  v_reply text;
  v_resolved boolean;
begin
  select f.review_id into v_review from public.project_review_feedback f where f.id = p_feedback_id;
  if v_review is null then
    -- Gone with its version: the version's managers hear that it was deleted.
    select t.review_id into v_review from app_private.review_feedback_tombstones t where t.id = p_feedback_id;
  end if;
  perform app_private.review_project(v_review);
  if p_resolved is null then
    raise exception 'p_resolved is required' using errcode = '22023';
  end if;
  select f.kind, f.reply, f.resolved into v_kind, v_reply, v_resolved
    from public.project_review_feedback f where f.id = p_feedback_id for update;
  if not found then
    -- Deleted with its version meanwhile: named so to its managers,
    -- refused like an unknown id otherwise.
    perform app_private.review_project(v_review);
    perform app_private.review_project(null);
  end if;
  if v_kind = 'approved' then
    raise exception 'an approval takes no reply' using errcode = '22023';
  end if;
  if char_length(coalesce(p_reply, '')) > 2000
     and (char_length(p_reply) > 20000 or app_private.perceived_length(p_reply) > 2000) then
    raise exception 'the reply is too long (at most 2000 characters)' using errcode = '22001';
  end if;
  if (p_expected_reply is not null and p_expected_reply is distinct from v_reply)
     or (p_expected_resolved is not null and p_expected_resolved is distinct from v_resolved) then
    raise exception 'feedback was answered meanwhile' using errcode = 'P0001',
      hint = 'Refresh the feedback and answer again.';
  end if;
  update public.project_review_feedback f
     set reply = coalesce(p_reply, ''),
         resolved = p_resolved,
         resolved_by = case when p_resolved then auth.uid() end,
         resolved_at = case when p_resolved then now() end
   where f.id = p_feedback_id;
end;
$$;
select app_private.signed_in_only('public.resolve_review_feedback(uuid, text, boolean, text, boolean)');
